// The host's direct queries and settings of a channel's call and channel,
// on the host's thread: each runs under the server's and the channel's
// mutex, so the call cannot change or go while it is read.
#include <string_view>

#include "api/CQZAPIEnv.h"
#include "api/channel_call.h"
#include "base/log.h"
#include "sipstack/sip_grammar.h"
#include "telephony/CQZAudioControlInterface.h"

namespace QZAPI {
namespace {

namespace sipgrammar = QZSIPAPI::sipgrammar;

// One below the call's buffer size, which leaves room for the terminating null.
constexpr size_t kMaxExtraHeaderText = CQZCall::kDialogIdSize - 1;

// The extra header text as requests may carry it: "Name: value" lines
// (token names) joined by CRLF, empty lines dropped, cut after the last
// whole line that fits. False, with the cause, for any other line: a stray
// line would end the header block or smuggle text into a request.
bool BuildExtraHeaderText(std::string_view text, std::string& out, std::string& fault) {
    out.clear();
    size_t pos = 0;
    // The "<=" gives the text after the last newline its own pass. "A: 1\nB: 2" has 9 characters:
    // the first line ends at 4 and pos becomes 5, the second ends at 9 and pos becomes 10, which
    // ends the loop. A final newline just adds an empty line, dropped below.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Takes off the carriage return of a CRLF ending, so both line endings are accepted. One
        // that remains inside the line is refused below.
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        const size_t colon = line.find(':');
        const bool named = colon != std::string_view::npos &&
                           sipgrammar::IsToken(sipgrammar::TrimLws(line.substr(0, colon)));
        // The length 2 is given because the set contains a null character, at which a plain
        // literal would end. Refusing nulls also lets the caller pass the result on as a C string.
        if (!named || line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
            fault = std::string(line.substr(0, 40));
            return false;
        }
        // Counts the CRLF that joins this line to the previous one. With the limit at 511 and 500
        // characters collected, a line of 9 fits (500 + 2 + 9 = 511) and one of 10 does not.
        const size_t needed = (out.empty() ? 0 : 2) + line.size();
        // Stops at the first line too long for the rest; a shorter one after it is not tried, so
        // no gap arises in the sequence.
        if (out.size() + needed > kMaxExtraHeaderText)
            break;
        if (!out.empty())
            out += "\r\n";
        out.append(line);
    }
    return true;
}

} // namespace

int32_t CQZAPIEnv::GetChanAudioCodec(int32_t channel) {
    QZAPI_Channel* record = GetAPIChannel(channel);
    // Two conditions must hold: the record, kept current by the client thread, says connected, and
    // the channel still has a call when WithChannelCall looks.
    if (record == nullptr || record->GetState() != QZAPI_Channel::kConnected)
        return -1;
    return WithChannelCall(channel, -1,
                           [](CQZCallControl& call) { return call.GetAudioCodec(); });
}

bool CQZAPIEnv::SetChanAudioCodec(int32_t channel, int32_t codec) {
    // The second argument is the answer when there is no call to work on. True therefore means
    // that a call was there to take the codec.
    return WithChannelCall(channel, false, [codec](CQZCallControl& call) {
        call.SetAudioCodec(codec);
        return true;
    });
}

int32_t CQZAPIEnv::GetChanLastMsgCode(int32_t channel) {
    return WithChannelCall(channel, 0,
                           [](CQZCallControl& call) { return call.GetLastMsgCode(); });
}

std::string CQZAPIEnv::GetChanLastMsgText(int32_t channel) {
    return WithChannelCall(channel, std::string(), [](CQZCallControl& call) {
        // Copied into a std::string while the locks are held, so the caller's text does not depend
        // on the call living on.
        return std::string(call.GetLastMsgText().GetString());
    });
}

std::string CQZAPIEnv::GetPeerSIPIPAddress(int32_t channel) {
    return WithChannelCall(channel, std::string(), [](CQZCallControl& call) {
        return std::string(call.GetPeerSIPIPAddress().GetString());
    });
}

// Address and port are fetched by separate calls, each with its own locking, so a change may fall
// between the two.
uint16_t CQZAPIEnv::GetPeerSIPIPPort(int32_t channel) {
    return WithChannelCall(channel, uint16_t{0},
                           [](CQZCallControl& call) { return call.GetPeerSIPIPPort(); });
}

std::string CQZAPIEnv::GetPeerRTPIPAddress(int32_t channel) {
    return WithChannelCall(channel, std::string(), [](CQZCallControl& call) {
        return std::string(call.GetPeerRTPIPAddress().GetString());
    });
}

uint16_t CQZAPIEnv::GetPeerRTPIPPort(int32_t channel) {
    return WithChannelCall(channel, uint16_t{0},
                           [](CQZCallControl& call) { return call.GetPeerRTPIPPort(); });
}

std::string CQZAPIEnv::GetPeerSIPContactAddress(int32_t channel) {
    return WithChannelCall(channel, std::string(), [](CQZCallControl& call) {
        return std::string(call.GetPeerSIPContactAddress().GetString());
    });
}

std::string CQZAPIEnv::GetChanCallID(int32_t channel) {
    return WithChannelCall(channel, std::string(),
                           [](CQZCallControl& call) { return std::string(call.GetCallID()); });
}

std::string CQZAPIEnv::GetChanCallFromTag(int32_t channel) {
    return WithChannelCall(channel, std::string(),
                           [](CQZCallControl& call) { return std::string(call.GetFromTag()); });
}

std::string CQZAPIEnv::GetChanCallToTag(int32_t channel) {
    return WithChannelCall(channel, std::string(),
                           [](CQZCallControl& call) { return std::string(call.GetToTag()); });
}

bool CQZAPIEnv::SetChanCallExtraSIPHeader(int32_t channel, std::string_view text) {
    std::string lines;
    std::string fault;
    // Checked before the call is looked up, so refused text leaves the call's present headers
    // alone. Empty text passes and yields an empty string, which clears them.
    if (!BuildExtraHeaderText(text, lines, fault)) {
        WriteLog(QZ_LOG_ERROR, "Extra SIP header for channel %d refused: \"%s\" is no header line",
                 channel, fault.c_str());
        return false;
    }
    // Capturing by reference is enough because the lambda runs before WithChannelCall returns.
    return WithChannelCall(channel, false, [&lines](CQZCallControl& call) {
        call.SetExtraHeaders(lines.c_str());
        return true;
    });
}

std::string CQZAPIEnv::GetChanAudioRecordFileName(int32_t channel) {
    // Uses WithChannel, not WithChannelCall: the name belongs to the channel's audio control, so
    // it can be asked for when no call is up. A channel without audio control answers "".
    return WithChannel(channel, std::string(), [](CQZChannel& target) {
        const CQZAudioControlInterface* audio = target.GetAudioControl();
        return audio != nullptr ? audio->GetRecordFileName() : std::string();
    });
}

bool CQZAPIEnv::SetChanAudioLevel(int32_t channel, float inputGain, float outputGain) {
    // The gains are set on the channel itself and need no call; the values are passed on without a
    // range check here.
    return WithChannel(channel, false, [=](CQZChannel& target) {
        target.SetVolumeGains(inputGain, outputGain);
        return true;
    });
}

} // namespace QZAPI
