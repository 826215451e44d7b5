// Reading the peer's SDP offer or answer: media address and port, the codec
// chosen by the preferred list, direction and packet time.
#include <string>
#include <string_view>
#include <vector>

#include "media/codec/QZMediaFormat.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/QZSIPServerSettings.h"
#include "sip/sdp_codec_lines.h"
#include "sip/sdp_reading.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

// What one media kind reads: its m= type, formats, attributes, preferred
// list and log texts.
struct MediaReader {
    const char* type;
    // Compared with a format's media_kind, whereas type is matched against the m= line.
    int32_t kind;
    uint32_t formats;
    uint32_t attributes;
    // ParseOffer also logs this text when the message has no media line of this type at all.
    const char* portError;
    const char* addressError;
    // Passed to WriteLog as the format itself, so its placeholders must stay in the order call
    // number, address, port.
    const char* addressLine;
    const char* formatLine;
    const char* noCodecError;
    const char* notPreferred;
};

constexpr MediaReader kAudioOffer{
    "audio",
    QZAPI::QZ_MEDIA_AUDIO,
    QZ_IE_SIP_PAYLOAD,
    QZ_IE_SDP_MEDIA_ATTR_RTPMAP,
    "Error: Unable to obtain audio RTP port information from incoming INVITE",
    "Error: Unable to obtain audio RTP address information from incoming INVITE",
    "CALL ID:%d, the remote audio RTP address is %s:%d",
    "INVITE Audio Playload is %s",
    "Error: Unable to obtain Audio RTP codecs from incoming INVITE",
    "Codec is not in prefered list: Unable to answer incoming call"};

constexpr MediaReader kVideoOffer{
    "video",
    QZAPI::QZ_MEDIA_VIDEO,
    QZ_IE_SIP_PAYLOAD_VIDEO,
    QZ_IE_SDP_MEDIA_ATTR_RTPMAP_VIDEO,
    "Error: Unable to obtain Video RTP port information from incoming INVITE",
    "Error: Unable to obtain Video RTP address information from incoming INVITE",
    "CALL ID:%d, the remote video RTP address is %s:%d",
    "INVITE Video Playload is %s",
    "Error: Unable to obtain Video RTP codecs from incoming INVITE",
    "Video Codec is not in prefered list."};

// The log texts for answers. ParseAnswer still takes the media type, kind and element numbers from
// the MediaReader, so both tables must be chosen for the same media.
struct AnswerTexts {
    const char* noAddress;
    const char* addressLine;
    const char* noPort;
    const char* portLine;
    // Logs the formats when the preferred list decides; orderLine does so when the peer's order
    // decides. Both are format strings that take one text.
    const char* preferredLine;
    const char* noCodecPreferred;
    const char* orderLine;
    const char* notPreferred;
};

constexpr AnswerTexts kAudioAnswer{"Cannot get remote RTP address from OK.",
                                   "remote RTP address %s",
                                   "Cannot get remote RTP port from OK.",
                                   "remote RTP port %d",
                                   "OK Playload is %s",
                                   "Error: Unable to obtain RTP codecs from incoming OK",
                                   "Response of INVITE Playload is %s",
                                   "Codec is not in prefered list: Unable to answer incoming call"};

constexpr AnswerTexts kVideoAnswer{
    "Cannot get remote Video RTP address from OK.",
    "remote Video RTP address %s",
    "Cannot get remote Video RTP port from OK.",
    "remote Video RTP port %d",
    "OK Playload is %s",
    "Error: Unable to obtain RTP video codecs from incoming OK",
    "Response of INVITE Playload is %s",
    "Video codec is not in prefered list: Unable to answer incoming call"};

// The candidates of a media line, logged one by one; at most 50.
std::vector<QZAPI::QZMediaFormat> Candidates(CQZSIPAPICC& cc, const sip_msg& message,
                                             const MediaReader& reader, const char* formatLine) {
    std::vector<QZAPI::QZMediaFormat> candidates;
    for (const SdpFormat& f : ReadSdpFormats(message, reader.formats, reader.attributes)) {
        // Logged before the filter, so formats that are unknown or over the limit appear in the
        // log too.
        cc.WriteLog(QZAPI::QZ_LOG_DETAIL, formatLine, f.text.c_str());
        if (f.known && candidates.size() < kMaxSdpCandidates) candidates.push_back(f.format);
    }
    return candidates;
}

} // namespace

namespace {

// Port and address of the first media line of the type; the log texts say
// what is missing. Returns false when one is.
bool ReadMediaAddress(CQZSIPAPICC& cc, const sip_msg& message, const char* type,
                      const char* portError, const char* addressError, QZSDPMedia& out,
                      bool& hasLine, bool portFirst) {
    SdpMediaLine line;
    // hasLine tells the caller a missing media line from a line that lacks its port or address;
    // both return false.
    hasLine = FindSdpMediaLine(message, type, line);
    if (!hasLine) return false;
    auto port = [&] {
        // Port 0 in SDP means the stream is refused or switched off (RFC 3264), so there is
        // nowhere to send to.
        if (line.port == 0) {
            if (portError != nullptr) cc.WriteLog(QZAPI::QZ_LOG_ERROR, "%s", portError);
            return false;
        }
        out.port = line.port;
        return true;
    };
    auto address = [&] {
        if (line.address.empty()) {
            if (addressError != nullptr) cc.WriteLog(QZAPI::QZ_LOG_ERROR, "%s", addressError);
            return false;
        }
        out.address = line.address;
        return true;
    };
    // The && stops at the first missing part, so the order decides which text is logged and what
    // out holds after a failure. With the address first, out.address is filled even when the port
    // is missing, and ParseAnswer relies on that.
    return portFirst ? port() && address() : address() && port();
}

} // namespace

bool CQZSIPAPICC::ParseOfferAudioSDP(const sip_msg& message, QZSDPMedia& out) {
    return ParseOffer(message, out, false);
}

bool CQZSIPAPICC::ParseOfferVideoSDP(const sip_msg& message, QZSDPMedia& out) {
    return ParseOffer(message, out, true);
}

bool CQZSIPAPICC::ParseRemoteAudioSDP(const sip_msg& message, QZSDPMedia& out) {
    return ParseAnswer(message, out, false);
}

bool CQZSIPAPICC::ParseRemoteVideoSDP(const sip_msg& message, QZSDPMedia& out) {
    return ParseAnswer(message, out, true);
}

// On failure out may be partly filled: address and port are written before the codec is chosen.
// Format, direction and packet time are set only when it returns true.
bool CQZSIPAPICC::ParseOffer(const sip_msg& message, QZSDPMedia& out, bool video) {
    const MediaReader& reader = video ? kVideoOffer : kAudioOffer;
    bool hasLine = false;
    if (!ReadMediaAddress(*this, message, reader.type, reader.portError, reader.addressError, out,
                          hasLine, true)) {
        if (!hasLine) WriteLog(QZAPI::QZ_LOG_ERROR, "%s", reader.portError);
        return false;
    }
    WriteLog(QZAPI::QZ_LOG_DETAIL, reader.addressLine, GetConnectionId(), out.address.c_str(),
             out.port);
    const std::vector<QZAPI::QZMediaFormat> candidates =
        Candidates(*this, message, reader, reader.formatLine);
    if (candidates.empty()) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "%s", reader.noCodecError);
        return false;
    }
    // Being known is not enough: the codec must also be the forced one or stand in the preferred
    // table.
    const QZAPI::QZMediaFormat* pick = ChooseCandidate(candidates, video);
    if (pick == nullptr) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "%s", reader.notPreferred);
        return false;
    }
    out.format = *pick;
    ReadSdpDirection(message, reader.attributes, out.direction, out.ptime);
    return true;
}

// Reads like ParseOffer but checks the address before the port, and a setting decides whose codec
// order counts. It also returns false with address and port already written when no codec fits.
bool CQZSIPAPICC::ParseAnswer(const sip_msg& message, QZSDPMedia& out, bool video) {
    const MediaReader& reader = video ? kVideoOffer : kAudioOffer;
    const AnswerTexts& texts = video ? kVideoAnswer : kAudioAnswer;
    bool hasLine = false;
    if (!ReadMediaAddress(*this, message, reader.type, nullptr, texts.noAddress, out, hasLine,
                          false)) {
        // ReadMediaAddress was given no port text, so the missing port is logged here. An address
        // that was filled in shows that the port was the missing part: a line with an address and
        // port 0 ends up here.
        if (hasLine && !out.address.empty()) WriteLog(QZAPI::QZ_LOG_ERROR, "%s", texts.noPort);
        return false;
    }
    WriteLog(QZAPI::QZ_LOG_DETAIL, texts.addressLine, out.address.c_str());
    WriteLog(QZAPI::QZ_LOG_DETAIL, texts.portLine, out.port);
    const QZAPI::QZMediaFormat* pick = nullptr;
    // Declared outside the branches because pick points into it and is still read after them.
    std::vector<QZAPI::QZMediaFormat> candidates;
    if (GetSettings().usePreferCodecInOK != 0) {
        candidates = Candidates(*this, message, reader, texts.preferredLine);
        if (candidates.empty()) {
            WriteLog(QZAPI::QZ_LOG_ERROR, "%s", texts.noCodecPreferred);
            return false;
        }
        pick = ChooseCandidate(candidates, video);
    } else {
        // Here the peer's order decides: the first known format of the right kind wins, and
        // neither the preferred table nor the forced codec is consulted.
        candidates = Candidates(*this, message, reader, texts.orderLine);
        for (const QZAPI::QZMediaFormat& f : candidates) {
            if (f.media_kind == reader.kind) {
                pick = &f;
                break;
            }
        }
    }
    if (pick == nullptr) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "%s", texts.notPreferred);
        return false;
    }
    out.format = *pick;
    ReadSdpDirection(message, reader.attributes, out.direction, out.ptime);
    return true;
}

// Returns a pointer into candidates, which is valid only while that vector lives unchanged, or
// null when nothing fits. Both callers copy the format at once.
const QZAPI::QZMediaFormat* CQZSIPAPICC::ChooseCandidate(
    const std::vector<QZAPI::QZMediaFormat>& candidates, bool video) {
    const int32_t kind = video ? QZAPI::QZ_MEDIA_VIDEO : QZAPI::QZ_MEDIA_AUDIO;
    // A forced codec applies to audio alone and overrides the table: if the peer does not list it,
    // the result is null even when a preferred codec is there.
    if (!video && m_nForcedCodec != -1) {
        for (const QZAPI::QZMediaFormat& f : candidates)
            if (f.media_kind == kind && QZAPI::CodecNumber(f) == m_nForcedCodec) return &f;
        return nullptr;
    }
    const QZSIPServerSettings::CodecTable& table =
        video ? GetSettings().preferedVideoCodecs : GetSettings().preferedCodecs;
    const QZAPI::QZMediaFormat* best = nullptr;
    int bestRank = -1;
    for (const QZAPI::QZMediaFormat& f : candidates) {
        // For audio, formats of another kind are passed over silently; for video they are also
        // logged.
        if (f.media_kind != kind) {
            if (video)
                WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Codec Type %d:%d is not Video.", f.media_kind,
                         f.payload_type);
            continue;
        }
        const int rank = PreferredRank(table.data(), table.size(), QZAPI::CodecNumber(f));
        // A lower rank is preferred and a negative one means the codec is not in the table.
        // Candidates ranked 2, -1 and 0 give first the one with 2, then the one with 0. With equal
        // ranks the earlier candidate stays, so the peer's order breaks the tie.
        if (rank >= 0 && (bestRank < 0 || rank < bestRank)) {
            best = &f;
            bestRank = rank;
        }
    }
    return best;
}

} // namespace QZSIPAPI
