#include "host/HostEnvironment.h"

#include <string>
#include <utility>

namespace qzhost {
namespace {

// One readable event line: the name, then key=value pairs; texts in quotes.
class EventText {
  public:
    explicit EventText(const char* name) : m_text(name) {}
    EventText& Number(const char* key, int64_t value) {
        Key(key);
        m_text += std::to_string(value);
        return *this;
    }
    EventText& Text(const char* key, const char* value) {
        Key(key);
        m_text += '"';
        m_text += value != nullptr ? value : "";
        m_text += '"';
        return *this;
    }
    std::string Done() { return std::move(m_text); }

  private:
    void Key(const char* key) {
        m_text += ' ';
        m_text += key;
        m_text += '=';
    }
    std::string m_text;
};

} // namespace

std::vector<std::string> HostEnvironment::TakeLines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_lines, {});
}

void HostEnvironment::Queue(std::string line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(std::move(line));
}

// Each receiver lets the environment keep its records first, then queues
// its line.

void HostEnvironment::On_RecvConnected(int32_t ch) {
    CQZAPIEnv::On_RecvConnected(ch);
    Queue(EventText("Connected").Number("ch", ch).Done());
}

void HostEnvironment::On_RecvOffered(int32_t ch, const char* caller, const char* callee,
                                     const char* destAddr, const char* viaAddr, const char* ip,
                                     uint16_t port) {
    CQZAPIEnv::On_RecvOffered(ch, caller, callee, destAddr, viaAddr, ip, port);
    Queue(EventText("Offered")
              .Number("ch", ch)
              .Text("caller", caller)
              .Text("callee", callee)
              .Text("dest", destAddr)
              .Text("via", viaAddr)
              .Text("ip", ip)
              .Number("port", port)
              .Done());
}

void HostEnvironment::On_RecvDialing(int32_t ch, const char* caller, const char* callee) {
    CQZAPIEnv::On_RecvDialing(ch, caller, callee);
    Queue(
        EventText("Dialing").Number("ch", ch).Text("caller", caller).Text("callee", callee).Done());
}

void HostEnvironment::On_RecvRinging(int32_t ch) {
    CQZAPIEnv::On_RecvRinging(ch);
    Queue(EventText("Ringing").Number("ch", ch).Done());
}

void HostEnvironment::On_RecvSessionProgress(int32_t ch) {
    CQZAPIEnv::On_RecvSessionProgress(ch);
    Queue(EventText("SessionProgress").Number("ch", ch).Done());
}

void HostEnvironment::On_RecvIdle(int32_t ch, int32_t code, const char* description) {
    CQZAPIEnv::On_RecvIdle(ch, code, description);
    Queue(EventText("Idle").Number("ch", ch).Number("code", code).Text("text", description).Done());
}

void HostEnvironment::On_RecvHolding(int32_t ch, int32_t status) {
    CQZAPIEnv::On_RecvHolding(ch, status);
    Queue(EventText("Holding").Number("ch", ch).Number("status", status).Done());
}

void HostEnvironment::On_RecvTransfering(int32_t ch, const char* target, const char* callId,
                                         const char* fromTag, const char* toTag) {
    CQZAPIEnv::On_RecvTransfering(ch, target, callId, fromTag, toTag);
    Queue(EventText("Transfering")
              .Number("ch", ch)
              .Text("target", target)
              .Text("call-id", callId)
              .Text("from-tag", fromTag)
              .Text("to-tag", toTag)
              .Done());
}

void HostEnvironment::On_RecvAudioPlayDone(int32_t ch, int32_t reason, const char* digits) {
    CQZAPIEnv::On_RecvAudioPlayDone(ch, reason, digits);
    Queue(EventText("AudioPlayDone")
              .Number("ch", ch)
              .Number("reason", reason)
              .Text("digits", digits)
              .Done());
}

void HostEnvironment::On_RecvAudioRecordDone(int32_t ch, int32_t reason, const char* digits) {
    CQZAPIEnv::On_RecvAudioRecordDone(ch, reason, digits);
    Queue(EventText("AudioRecordDone")
              .Number("ch", ch)
              .Number("reason", reason)
              .Text("digits", digits)
              .Done());
}

void HostEnvironment::On_RecvAudioStatus(int32_t ch, int32_t resource, int32_t status,
                                         uint32_t bytesDone) {
    CQZAPIEnv::On_RecvAudioStatus(ch, resource, status, bytesDone);
    Queue(EventText("AudioStatus")
              .Number("ch", ch)
              .Number("resource", resource)
              .Number("status", status)
              .Number("bytes", bytesDone)
              .Done());
}

void HostEnvironment::On_RecvConfAudioStatus(int32_t conf, int32_t resource, int32_t status,
                                             uint32_t bytesDone) {
    CQZAPIEnv::On_RecvConfAudioStatus(conf, resource, status, bytesDone);
    Queue(EventText("ConfAudioStatus")
              .Number("room", conf)
              .Number("resource", resource)
              .Number("status", status)
              .Number("bytes", bytesDone)
              .Done());
}

void HostEnvironment::On_RecvConfAudioPlayDone(int32_t conf, int32_t reason, const char* digits) {
    CQZAPIEnv::On_RecvConfAudioPlayDone(conf, reason, digits);
    Queue(EventText("ConfAudioPlayDone")
              .Number("room", conf)
              .Number("reason", reason)
              .Text("digits", digits)
              .Done());
}

void HostEnvironment::On_RecvConfAudioRecordDone(int32_t conf, int32_t reason, const char* digits) {
    CQZAPIEnv::On_RecvConfAudioRecordDone(conf, reason, digits);
    Queue(EventText("ConfAudioRecordDone")
              .Number("room", conf)
              .Number("reason", reason)
              .Text("digits", digits)
              .Done());
}

void HostEnvironment::On_RecvDXAudioStatus(int32_t ch, int32_t status, const char* file) {
    CQZAPIEnv::On_RecvDXAudioStatus(ch, status, file);
    Queue(EventText("DXAudioStatus")
              .Number("ch", ch)
              .Number("status", status)
              .Text("file", file)
              .Done());
}

void HostEnvironment::On_RecvDTMFDone(int32_t ch, int32_t reason, const char* digits) {
    CQZAPIEnv::On_RecvDTMFDone(ch, reason, digits);
    Queue(EventText("DTMFDone")
              .Number("ch", ch)
              .Number("reason", reason)
              .Text("digits", digits)
              .Done());
}

void HostEnvironment::On_RecvDTMFKeyDown(int32_t ch, uint8_t key, uint32_t ticks) {
    CQZAPIEnv::On_RecvDTMFKeyDown(ch, key, ticks);
    const char text[2] = {static_cast<char>(key), '\0'};
    Queue(
        EventText("DTMFKeyDown").Number("ch", ch).Text("key", text).Number("ticks", ticks).Done());
}

void HostEnvironment::On_RecvDTMFKeyUp(int32_t ch, uint8_t key, uint32_t ticks) {
    CQZAPIEnv::On_RecvDTMFKeyUp(ch, key, ticks);
    const char text[2] = {static_cast<char>(key), '\0'};
    Queue(EventText("DTMFKeyUp").Number("ch", ch).Text("key", text).Number("ticks", ticks).Done());
}

void HostEnvironment::On_RecvToneDetected(int32_t ch, int32_t frequency) {
    CQZAPIEnv::On_RecvToneDetected(ch, frequency);
    Queue(EventText("ToneDetected").Number("ch", ch).Number("freq", frequency).Done());
}

void HostEnvironment::On_RecvFaxDone(int32_t ch) {
    CQZAPIEnv::On_RecvFaxDone(ch);
    Queue(EventText("FaxDone").Number("ch", ch).Done());
}

void HostEnvironment::On_RecvFaxStatus(int32_t ch, int32_t status) {
    CQZAPIEnv::On_RecvFaxStatus(ch, status);
    Queue(EventText("FaxStatus").Number("ch", ch).Number("status", status).Done());
}

void HostEnvironment::On_RecvStatus(int32_t first, int32_t second, int32_t status) {
    CQZAPIEnv::On_RecvStatus(first, second, status);
    Queue(EventText("Status")
              .Number("first", first)
              .Number("last", second)
              .Number("status", status)
              .Done());
}

void HostEnvironment::On_RecvRegStatus(int32_t account, int32_t status, int32_t regTime) {
    CQZAPIEnv::On_RecvRegStatus(account, status, regTime);
    Queue(EventText("RegStatus")
              .Number("account", account)
              .Number("status", status)
              .Number("time", regTime)
              .Done());
}

void HostEnvironment::On_RecvSubscribeStatus(int32_t account, int32_t status, int32_t time) {
    CQZAPIEnv::On_RecvSubscribeStatus(account, status, time);
    Queue(EventText("SubscribeStatus")
              .Number("account", account)
              .Number("status", status)
              .Number("time", time)
              .Done());
}

void HostEnvironment::On_RecvError(int32_t ch, int32_t reason) {
    CQZAPIEnv::On_RecvError(ch, reason);
    Queue(EventText("Error").Number("ch", ch).Number("reason", reason).Done());
}

void HostEnvironment::On_RecvNotifySMS(const char* msgWaiting, const char* msgAccount,
                                       const char* voiceMsg) {
    CQZAPIEnv::On_RecvNotifySMS(msgWaiting, msgAccount, voiceMsg);
    Queue(EventText("NotifySMS")
              .Text("waiting", msgWaiting)
              .Text("account", msgAccount)
              .Text("voice", voiceMsg)
              .Done());
}

void HostEnvironment::On_RecvNotifyPresence(int32_t id, const char* state, const char* contentType,
                                            const char* content) {
    CQZAPIEnv::On_RecvNotifyPresence(id, state, contentType, content);
    Queue(EventText("NotifyPresence")
              .Number("id", id)
              .Text("state", state)
              .Text("type", contentType)
              .Text("content", content)
              .Done());
}

void HostEnvironment::On_RecvMessageText(int32_t ch, const char* from, const char* to,
                                         const char* destAddr, const char* viaAddr,
                                         const char* content) {
    CQZAPIEnv::On_RecvMessageText(ch, from, to, destAddr, viaAddr, content);
    Queue(EventText("MessageText")
              .Number("ch", ch)
              .Text("from", from)
              .Text("to", to)
              .Text("dest", destAddr)
              .Text("via", viaAddr)
              .Text("content", content)
              .Done());
}

void HostEnvironment::On_RecvMessageTextDelivered(int32_t ch, int32_t code, const char* text) {
    CQZAPIEnv::On_RecvMessageTextDelivered(ch, code, text);
    Queue(EventText("MessageTextDelivered")
              .Number("ch", ch)
              .Number("code", code)
              .Text("text", text)
              .Done());
}

} // namespace qzhost
