/*
 * Formats the protocol's event lines and hands them over for delivery. Each writer builds a
 * NetCmdEventLine, either with printf-style Add or from NetCmdEventPiece parts, then ends it with
 * Send, for clients chosen by the routing channel, or with Answer, for the client whose command is
 * running. Text from outside passes through Clean first, so it cannot add fields or lines. Lines
 * needed in both delivery forms share one builder, which keeps their layout the same. The writers
 * keep no state of their own; Dialing and Offered also reset the idle cause of the channel's call
 * before they write.
 */
#include "api/netcmd_events.h"

#include "api/NetCmdEventLine.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

// Passed along with the whole piece, so the bar, the key and the blank count too: "|DestAddr "
// uses 10 of the 255 characters and leaves 245 for the value.
constexpr size_t kOptionalFieldLimit = 255;

// A value made safe for a field; Clean(x).c_str() lives to the end of the
// full expression that formats it.
std::string Clean(const char* text) { return SanitizeEventValue(text); }

// The field "|<key> <text>" when the text is given and not empty.
void AddIfAny(NetCmdEventLine& line, const char* key, const char* text) {
    // The null test must come first, as the second test reads the first character. An empty text
    // drops the field here, whereas AddOptional keeps the key with an empty value.
    if (text != nullptr && text[0] != '\0')
        line.Add("|%s %s", key, Clean(text).c_str());
}

// Finds the call control by way of server and channel. If any step gives null there is no cause to
// clear, and the function returns quietly so that the caller's event still goes out.
void ClearIdleCause(int32_t channel) {
    CQZServer* server = GetServer();
    CQZChannel* target = server != nullptr ? server->GetChannel(channel) : nullptr;
    CQZCallControl* call = target != nullptr ? target->GetCallControl() : nullptr;
    if (call == nullptr)
        return;
    // target cannot be null here, because call was reached through it. The lock taken here ends
    // with the function, before the caller builds and sends its line.
    CMutexLock lock(target->GetChannelMutex());
    call->SetIdleCause(0, "");
}

// Writes the events whose only field is the channel: "Ringing" with channel 3 gives "Ringing CH
// 3". The name goes in through Text, not Clean, so callers pass fixed literals.
void SendChannelOnly(const char* name, int32_t channel) {
    NetCmdEventLine()
        .AddPiece(NetCmdEventPiece().Text(name).Text(" CH ").Number(channel))
        .Send(channel);
}

// Common form of the play and record endings. With digits "12" it gives, for example,
// "AudioPlayDone DSP 0|CH 5|Reason 2|DTMF 12"; with null or empty digits the line stops after
// Reason. For a conference room the channel argument is the room index, and it is also used for
// routing.
void SendDone(const char* name, int32_t dspKind, int32_t channel, int32_t reason,
              const char* digits) {
    NetCmdEventLine line;
    line.Add("%s DSP %d|CH %d|Reason %d", name, dspKind, channel, reason);
    AddIfAny(line, "DTMF", digits);
    line.Send(channel);
}

// The mask keeps the key within 0 to 255 even when a signed char was widened to a negative number:
// -61 is written as 195, while "#" stays 35.
void SendKey(const char* name, int32_t channel, int32_t key, uint32_t ticks) {
    NetCmdEventLine()
        .Add("%s CH %d|Key %d|Ticks %u", name, channel, key & 0xFF, ticks)
        .Send(channel);
}

// Shared by the event and the GetRegStatus answer, so both read the same. It only builds the line;
// the caller chooses between Send and Answer.
NetCmdEventLine RegStatusLine(int32_t account, int32_t status, int32_t regTime) {
    NetCmdEventLine line;
    line.Add("RegStatus CH %d|Status %d|RegTime %d", account, status, regTime);
    return line;
}

// bytesDone is formatted with %u, so counts above 2147483647 are still written as positive
// numbers. As with RegStatusLine, delivery is left to the caller.
NetCmdEventLine AudioStatusLine(int32_t dspKind, int32_t channel, int32_t resource, int32_t status,
                                uint32_t bytesDone) {
    NetCmdEventLine line;
    line.Add("AudioStatus DSP %d|CH %d|RESOURCE %d|Status %d|BytesDone %u", dspKind, channel,
             resource, status, bytesDone);
    return line;
}

// Null means the value is not known and leaves the field out. An empty string is still written, as
// the key followed by a blank, so a client can tell the two cases apart.
void AddOptional(NetCmdEventLine& line, const char* key, const char* value) {
    if (value != nullptr)
        line.AddPiece(NetCmdEventPiece().Text("|").Text(key).Text(" ").Clean(value),
                      kOptionalFieldLimit);
}

} // namespace

// Replaces bytes one for one, so the length stays the same: "a|b" becomes "a b", and a carriage
// return with line feed becomes two blanks. Null is mapped to "" first because a std::string must
// not be built from a null pointer.
std::string SanitizeEventValue(const char* text) {
    std::string value(text != nullptr ? text : "");
    for (char& c : value) {
        if (IsUnsafeEventByte(c))
            c = ' ';
    }
    return value;
}

void SendEvent_Connected(int32_t channel) { SendChannelOnly("Connected", channel); }

// Caller and Callee are written even when null or empty, so the line keeps its three fields.
void SendEvent_Dialing(int32_t channel, const char* caller, const char* callee) {
    ClearIdleCause(channel);
    NetCmdEventLine()
        .Add("Dialing CH %d|Caller %s|Callee %s", channel, Clean(caller).c_str(),
             Clean(callee).c_str())
        .Send(channel);
}

void SendEvent_Ringing(int32_t channel) { SendChannelOnly("Ringing", channel); }

void SendEvent_SessionProgress(int32_t channel) { SendChannelOnly("SessionProgress", channel); }

// Example: channel 2, caller "100", callee "200", destAddr null, viaAddr empty, ip null and port
// 5060 give "Offered CH 2|Caller 100|Callee 200|ViaAddr |Port 5060". Clients therefore have to
// find the optional fields by key, not by position.
void SendEvent_Offered(int32_t channel, const char* caller, const char* callee,
                       const char* destAddr, const char* viaAddr, const char* ip, uint16_t port) {
    ClearIdleCause(channel);
    // Built piece by piece: a call sends it for every offer.
    NetCmdEventLine line;
    line.AddPiece(NetCmdEventPiece()
                      .Text("Offered CH ")
                      .Number(channel)
                      .Text("|Caller ")
                      .Clean(caller)
                      .Text("|Callee ")
                      .Clean(callee));
    AddOptional(line, "DestAddr", destAddr);
    AddOptional(line, "ViaAddr", viaAddr);
    AddOptional(line, "IP", ip);
    if (port != 0)
        line.AddPiece(NetCmdEventPiece().Text("|Port ").Number(port), kOptionalFieldLimit);
    line.Send(channel);
}

// DESC is written even without a text, and then has nothing after its blank. The code and text
// come from the caller; the cause stored in the call is neither read nor cleared here.
void SendEvent_Idle(int32_t channel, int32_t code, const char* text) {
    NetCmdEventLine()
        .AddPiece(NetCmdEventPiece()
                      .Text("Idle CH ")
                      .Number(channel)
                      .Text("|CODE ")
                      .Number(code)
                      .Text("|DESC ")
                      .Clean(text))
        .Send(channel);
}

void SendEvent_Holding(int32_t channel, int32_t status) {
    NetCmdEventLine().Add("Holding CH %d|Status %d", channel, status).Send(channel);
}

// The four cleaned strings are temporaries that live until the whole statement ends, so their
// c_str() pointers are valid while Add formats them. Splitting the statement to keep such a
// pointer would leave it dangling.
void SendEvent_Transfering(int32_t channel, const char* callee, const char* callId,
                           const char* fromTag, const char* toTag) {
    NetCmdEventLine()
        .Add("Transfering CH %d|Callee %s|CallID %s|From %s|To %s", channel, Clean(callee).c_str(),
             Clean(callId).c_str(), Clean(fromTag).c_str(), Clean(toTag).c_str())
        .Send(channel);
}

void SendEvent_AudioPlayDone(int32_t dspKind, int32_t channel, int32_t reason, const char* digits) {
    SendDone("AudioPlayDone", dspKind, channel, reason, digits);
}

void SendEvent_AudioRecordDone(int32_t dspKind, int32_t channel, int32_t reason,
                               const char* digits) {
    SendDone("AudioRecordDone", dspKind, channel, reason, digits);
}

void SendEvent_AudioStatus(int32_t dspKind, int32_t channel, int32_t resource, int32_t status,
                           uint32_t bytesDone) {
    AudioStatusLine(dspKind, channel, resource, status, bytesDone).Send(channel);
}

// Differs from SendEvent_AudioStatus only in ending with Answer, so a status query by one client
// does not show up as an event at the others.
void AnswerAudioStatus(int32_t dspKind, int32_t channel, int32_t resource, int32_t status,
                       uint32_t bytesDone) {
    AudioStatusLine(dspKind, channel, resource, status, bytesDone).Answer(channel);
}

void SendEvent_DXAudioStatus(int32_t channel, int32_t status, const char* file) {
    NetCmdEventLine()
        .Add("DXAudioStatus CH %d|Status %d|File %s", channel, status, Clean(file).c_str())
        .Send(channel);
}

// Reason is there in every case, while DTMF appears only when digits were collected, so its
// absence means no digits.
void SendEvent_DTMFDone(int32_t channel, int32_t reason, const char* digits) {
    NetCmdEventLine line;
    line.Add("DTMFDone CH %d|Reason %d", channel, reason);
    AddIfAny(line, "DTMF", digits);
    line.Send(channel);
}

void SendEvent_DTMFKeyDown(int32_t channel, int32_t key, uint32_t ticks) {
    SendKey("DTMFKeyDown", channel, key, ticks);
}

void SendEvent_DTMFKeyUp(int32_t channel, int32_t key, uint32_t ticks) {
    SendKey("DTMFKeyUp", channel, key, ticks);
}

void SendEvent_ToneDetected(int32_t channel, int32_t frequency) {
    NetCmdEventLine().Add("ToneDetected CH %d|Freq %d", channel, frequency).Send(channel);
}

// remoteFax is written as 1 or 0, and FaxID is left out when the remote side gave none.
void SendEvent_FaxDone(int32_t channel, int32_t pages, int32_t error, bool remoteFax,
                       const char* faxId) {
    NetCmdEventLine line;
    line.Add("FaxDone CH %d|Pages %d|Error %d|RemoteFax %d", channel, pages, error,
             remoteFax ? 1 : 0);
    AddIfAny(line, "FaxID", faxId);
    line.Send(channel);
}

// Uses Answer in spite of its SendEvent name, as do the Error and Status writers below: these
// lines reply to a command.
void SendEvent_FaxStatus(int32_t channel, int32_t status) {
    NetCmdEventLine().Add("FaxStatus CH %d|Status %d", channel, status).Answer(channel);
}

void SendEvent_Error(int32_t channel, int32_t reason) {
    NetCmdEventLine().Add("Error CH %d|Reason %d", channel, reason).Answer(channel);
}

void SendEvent_ChanStatus(int32_t channel, int32_t callState) {
    NetCmdEventLine().Add("Status CH %d|In %d", channel, callState).Answer(channel);
}

// Opens no field for a single channel: a last channel of 31 gives "Status Begin 0|End 31". There
// is no one channel to route by, so channel 0 is used.
void SendEvent_StatusRange(int32_t lastChannel) {
    NetCmdEventLine().Add("Status Begin 0|End %d", lastChannel).Answer(0);
}

// CH holds the account number here, not a channel. Routing by it would pick clients by an
// unrelated number, hence the fixed 0.
void SendEvent_RegStatus(int32_t account, int32_t status, int32_t regTime) {
    RegStatusLine(account, status, regTime).Send(0);
}

void AnswerRegStatus(int32_t account, int32_t status, int32_t regTime) {
    RegStatusLine(account, status, regTime).Answer(0);
}

void SendEvent_SubscribeStatus(int32_t account, int32_t status, int32_t regTime) {
    NetCmdEventLine()
        .Add("SubscribeStatus CH %d|Status %d|RegTime %d", account, status, regTime)
        .Send(0);
}

// The channel is only reported in the CH field; the line is routed as channel 0, and
// NotifyPresence does the same.
void SendEvent_MessageTextDelivered(int32_t channel, int32_t code, const char* text) {
    NetCmdEventLine()
        .Add("MessageTextDelivered CH %d|Code %d|Txt %s", channel, code, Clean(text).c_str())
        .Send(0);
}

void SendEvent_NotifySMS(const char* msgWaiting, const char* msgAccount, const char* voiceMsg) {
    NetCmdEventLine()
        .Add("NotifySMS MsgWaiting %s|MsgAccount %s|VoiceMsg %s", Clean(msgWaiting).c_str(),
             Clean(msgAccount).c_str(), Clean(voiceMsg).c_str())
        .Send(0);
}

void SendEvent_NotifyPresence(int32_t channel, const char* msgWaiting, const char* msgAccount,
                              const char* voiceMsg) {
    NetCmdEventLine()
        .Add("NotifyPresence CH %d|MsgWaiting %s|MsgAccount %s|VoiceMsg %s", channel,
             Clean(msgWaiting).c_str(), Clean(msgAccount).c_str(), Clean(voiceMsg).c_str())
        .Send(0);
}

// Unlike the other message events, this one is routed by its channel. Content falls under the
// 255-character limit of optional fields, and "|Content " takes 9 of them, so at most 246
// characters of a longer message are passed on.
void SendEvent_MessageText(int32_t channel, const char* caller, const char* callee,
                           const char* destAddr, const char* viaAddr, const char* content) {
    NetCmdEventLine line;
    line.Add("MessageText CH %d|Caller %s|Callee %s", channel, Clean(caller).c_str(),
             Clean(callee).c_str());
    AddOptional(line, "DestAddr", destAddr);
    AddOptional(line, "ViaAddr", viaAddr);
    AddOptional(line, "Content", content);
    line.Send(channel);
}

} // namespace QZAPI
