/*
 * Parses an event line over a set of default fields, reads its numbers into one record and walks a
 * name table to call the matching receiver. The receiver runs on the calling thread, inside the
 * entry function's exception guard and time measurement. The parsed fields live only until the
 * dispatch returns, so a receiver that wants to keep a text must copy it.
 */
#include "api/handleClientCmd.h"

#include <string>

#include "api/NetCmdFields.h"
#include "api/QZNetCmdClientI.h"
#include "api/netcmd_mask.h"
#include "base/log.h"
#include "platform/tick.h"

namespace QZAPI {
namespace {

// A run must exceed this to be logged; one of exactly 10 ms is not.
constexpr uint32_t kSlowRunMs = 10;

// One parsed event line with its numbers read once.
struct EventFields {
    // Reads every number whether or not the event uses it, so the table entries need no parsing of
    // their own. A key the line leaves out is read from the defaults laid under it.
    explicit EventFields(const NetCmdFields& f)
        : fields(f), ch(f.GetInt("CH")), status(f.GetInt("Status")), key(f.GetInt("Key")),
          resource(f.GetInt("RESOURCE")), reason(f.GetInt("Reason")), begin(f.GetInt("Begin")),
          end(f.GetInt("End")), port(f.GetInt("Port")), code(f.GetInt("CODE")),
          freq(f.GetInt("Freq")), in(f.GetInt("In")), dsp(f.GetInt("DSP")),
          codeMixed(f.GetInt("Code")), regTime(f.GetInt("RegTime")), ticks(f.GetUInt("Ticks")),
          bytesDone(f.GetUInt("BytesDone")) {}

    const char* Text(const char* key) const { return fields.GetText(key); }

    // A reference, not a copy: the record must not outlive the parsed fields.
    const NetCmdFields& fields;
    // code is read from the key spelled CODE and serves Idle; codeMixed is read from Code and
    // serves MessageTextDelivered.
    int32_t ch, status, key, resource, reason, begin, end, port, code, freq, in, dsp, codeMixed;
    int32_t regTime;
    uint32_t ticks, bytesDone;
};

using Receiver = void (*)(QZNetCmdClientI&, const EventFields&);

// The lambdas in the table capture nothing, so they convert to plain function pointers; one that
// captured a variable would not compile here.
struct EventEntry {
    const char* name;
    Receiver receive;
};

// In the order the names are tried.
const EventEntry kEvents[] = {
    {"Connected", [](QZNetCmdClientI& r, const EventFields& e) { r.On_RecvConnected(e.ch); }},
    {"Offered",
     [](QZNetCmdClientI& r, const EventFields& e) {
         // The port is narrowed to 16 bits, so a value outside 0 to 65535 wraps: -1 arrives as
         // 65535.
         r.On_RecvOffered(e.ch, e.Text("Caller"), e.Text("Callee"), e.Text("DestAddr"),
                          e.Text("ViaAddr"), e.Text("IP"), static_cast<uint16_t>(e.port));
     }},
    {"Idle",
     [](QZNetCmdClientI& r, const EventFields& e) { r.On_RecvIdle(e.ch, e.code, e.Text("DESC")); }},
    {"Dialing",
     [](QZNetCmdClientI& r, const EventFields& e) {
         r.On_RecvDialing(e.ch, e.Text("Caller"), e.Text("Callee"));
     }},
    {"Ringing", [](QZNetCmdClientI& r, const EventFields& e) { r.On_RecvRinging(e.ch); }},
    {"SessionProgress",
     [](QZNetCmdClientI& r, const EventFields& e) { r.On_RecvSessionProgress(e.ch); }},
    {"Holding", [](QZNetCmdClientI& r, const EventFields& e) { r.On_RecvHolding(e.ch, e.status); }},
    {"Transfering",
     [](QZNetCmdClientI& r, const EventFields& e) {
         r.On_RecvTransfering(e.ch, e.Text("Callee"), e.Text("CallID"), e.Text("From"),
                              e.Text("To"));
     }},
    {"AudioPlayDone",
     [](QZNetCmdClientI& r, const EventFields& e) {
         // DSP decides what CH means: 0 makes it a channel, 1 a conference, and with another value
         // the event is dropped without a call. The record and status entries below choose the
         // same way.
         if (e.dsp == 0)
             r.On_RecvAudioPlayDone(e.ch, e.reason, e.Text("DTMF"));
         else if (e.dsp == 1)
             r.On_RecvConfAudioPlayDone(e.ch, e.reason, e.Text("DTMF"));
     }},
    {"AudioRecordDone",
     [](QZNetCmdClientI& r, const EventFields& e) {
         if (e.dsp == 0)
             r.On_RecvAudioRecordDone(e.ch, e.reason, e.Text("DTMF"));
         else if (e.dsp == 1)
             r.On_RecvConfAudioRecordDone(e.ch, e.reason, e.Text("DTMF"));
     }},
    {"AudioStatus",
     [](QZNetCmdClientI& r, const EventFields& e) {
         if (e.dsp == 0)
             r.On_RecvAudioStatus(e.ch, e.resource, e.status, e.bytesDone);
         else if (e.dsp == 1)
             r.On_RecvConfAudioStatus(e.ch, e.resource, e.status, e.bytesDone);
     }},
    {"DTMFDone", [](QZNetCmdClientI& r,
                    const EventFields& e) { r.On_RecvDTMFDone(e.ch, e.reason, e.Text("DTMF")); }},
    {"FaxDone", [](QZNetCmdClientI& r, const EventFields& e) { r.On_RecvFaxDone(e.ch); }},
    {"FaxStatus",
     [](QZNetCmdClientI& r, const EventFields& e) { r.On_RecvFaxStatus(e.ch, e.status); }},
    {"DTMFKeyDown",
     [](QZNetCmdClientI& r, const EventFields& e) {
         // Only the low eight bits of the key are passed on, so 257 would arrive as 1.
         r.On_RecvDTMFKeyDown(e.ch, static_cast<uint8_t>(e.key), e.ticks);
     }},
    {"DTMFKeyUp",
     [](QZNetCmdClientI& r, const EventFields& e) {
         r.On_RecvDTMFKeyUp(e.ch, static_cast<uint8_t>(e.key), e.ticks);
     }},
    {"ToneDetected",
     [](QZNetCmdClientI& r, const EventFields& e) { r.On_RecvToneDetected(e.ch, e.freq); }},
    {"RegStatus", [](QZNetCmdClientI& r,
                     const EventFields& e) { r.On_RecvRegStatus(e.ch, e.status, e.regTime); }},
    {"SubscribeStatus",
     [](QZNetCmdClientI& r, const EventFields& e) {
         // The subscription's time travels under the same RegTime key as a registration's.
         r.On_RecvSubscribeStatus(e.ch, e.status, e.regTime);
     }},
    {"Status",
     [](QZNetCmdClientI& r, const EventFields& e) {
         // With both Begin and End given, the pair is reported with Status. If either is -1, CH
         // stands for both ends and the value comes from In instead: Begin -1, CH 3, In 1 gives
         // (3, 3, 1), while Begin 0, End 7, Status 2 gives (0, 7, 2).
         if (e.begin == -1 || e.end == -1)
             r.On_RecvStatus(e.ch, e.ch, e.in);
         else
             r.On_RecvStatus(e.begin, e.end, e.status);
     }},
    {"Error", [](QZNetCmdClientI& r, const EventFields& e) { r.On_RecvError(e.ch, e.reason); }},
    {"NotifyPresence",
     [](QZNetCmdClientI& r, const EventFields& e) {
         // The keys are those of NotifySMS, but here they fill the state, content type and content
         // parameters, and CH fills the id.
         r.On_RecvNotifyPresence(e.ch, e.Text("MsgWaiting"), e.Text("MsgAccount"),
                                 e.Text("VoiceMsg"));
     }},
    {"NotifySMS",
     [](QZNetCmdClientI& r, const EventFields& e) {
         r.On_RecvNotifySMS(e.Text("MsgWaiting"), e.Text("MsgAccount"), e.Text("VoiceMsg"));
     }},
    {"DXAudioStatus",
     [](QZNetCmdClientI& r, const EventFields& e) {
         r.On_RecvDXAudioStatus(e.ch, e.status, e.Text("File"));
     }},
    {"MessageText",
     [](QZNetCmdClientI& r, const EventFields& e) {
         r.On_RecvMessageText(e.ch, e.Text("Caller"), e.Text("Callee"), e.Text("DestAddr"),
                              e.Text("ViaAddr"), e.Text("Content"));
     }},
    {"MessageTextDelivered",
     [](QZNetCmdClientI& r, const EventFields& e) {
         r.On_RecvMessageTextDelivered(e.ch, e.codeMixed, e.Text("Txt"));
     }},
};

// Calls at most one receiver, that of the first matching entry; a name without an entry is dropped
// without a log line.
void Dispatch(QZNetCmdClientI& receiver, std::string_view line) {
    static const NetCmdFields kDefaults = NetCmdClientDefaults();
    // A fresh copy for each line, so values from one event cannot show up in the next.
    NetCmdFields fields = kDefaults;
    const std::string name = ParseNetCmdLine(line, fields);
    const EventFields event(fields);
    for (const EventEntry& entry : kEvents) {
        if (NetCmdNameIs(name, entry.name)) {
            entry.receive(receiver, event);
            return;
        }
    }
}

} // namespace

bool handleClientCmd(std::string_view line) {
    // Loaded once, so the null check and the call use the same object. That object must stay alive
    // until the call returns.
    QZNetCmdClientI* receiver = GetGlobalEventInterface();
    if (line.empty() || receiver == nullptr)
        return false;
    const uint32_t start = qzplat::tick_now();
    try {
        Dispatch(*receiver, line);
    } catch (...) {
        // A receiver's exception ends here, and the line still counts as handled: the function
        // goes on to return true.
        WriteLog(QZ_LOG_ERROR, "********handleClientCmd reached exception");
    }
    const uint32_t took = qzplat::tick_elapsed(qzplat::tick_now(), start);
    // The time includes the receiver's own work, so a slow override shows up here. The line is
    // masked before it is logged.
    if (took > kSlowRunMs)
        WriteLog(QZ_LOG_WARNING, "handleClientCmd takes %u ms to run[%s]", took,
                 MaskSecrets(line).c_str());
    return true;
}

std::vector<std::string_view> NetCmdEventNames() {
    std::vector<std::string_view> names;
    // The views point at string literals in the table, so they stay valid after the call.
    for (const EventEntry& entry : kEvents)
        names.emplace_back(entry.name);
    return names;
}

} // namespace QZAPI
