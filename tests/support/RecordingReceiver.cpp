#include "support/RecordingReceiver.h"

#include "support/LoopbackPeer.h"

namespace qztest {
namespace {

std::string Text(const char* value) { return value; }
std::string Text(const std::string& value) { return value; }
template <class Number> std::string Text(Number value) { return std::to_string(value); }

} // namespace

template <class... Values>
void RecordingReceiver::Record(const char* name, const Values&... values) {
    std::string call(name);
    char separator = ' ';
    ((call += separator, call += Text(values), separator = '|'), ...);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
}

std::vector<std::string> RecordingReceiver::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

bool RecordingReceiver::WaitForCalls(size_t count) const {
    return WaitUntil([&] { return Calls().size() >= count; });
}

void RecordingReceiver::On_RecvConnected(int32_t ch) { Record("On_RecvConnected", ch); }
void RecordingReceiver::On_RecvOffered(int32_t ch, const char* caller, const char* callee,
                                       const char* destAddr, const char* viaAddr, const char* ip,
                                       uint16_t port) {
    Record("On_RecvOffered", ch, caller, callee, destAddr, viaAddr, ip, port);
}
void RecordingReceiver::On_RecvDialing(int32_t ch, const char* caller, const char* callee) {
    Record("On_RecvDialing", ch, caller, callee);
}
void RecordingReceiver::On_RecvRinging(int32_t ch) { Record("On_RecvRinging", ch); }
void RecordingReceiver::On_RecvSessionProgress(int32_t ch) { Record("On_RecvSessionProgress", ch); }
void RecordingReceiver::On_RecvIdle(int32_t ch, int32_t code, const char* description) {
    Record("On_RecvIdle", ch, code, description);
}
void RecordingReceiver::On_RecvHolding(int32_t ch, int32_t status) {
    Record("On_RecvHolding", ch, status);
}
void RecordingReceiver::On_RecvTransfering(int32_t ch, const char* target, const char* callId,
                                           const char* fromTag, const char* toTag) {
    Record("On_RecvTransfering", ch, target, callId, fromTag, toTag);
}
void RecordingReceiver::On_RecvAudioPlayDone(int32_t ch, int32_t reason, const char* digits) {
    Record("On_RecvAudioPlayDone", ch, reason, digits);
}
void RecordingReceiver::On_RecvAudioRecordDone(int32_t ch, int32_t reason, const char* digits) {
    Record("On_RecvAudioRecordDone", ch, reason, digits);
}
void RecordingReceiver::On_RecvAudioStatus(int32_t ch, int32_t resource, int32_t status,
                                           uint32_t bytesDone) {
    Record("On_RecvAudioStatus", ch, resource, status, bytesDone);
}
void RecordingReceiver::On_RecvConfAudioStatus(int32_t conf, int32_t resource, int32_t status,
                                               uint32_t bytesDone) {
    Record("On_RecvConfAudioStatus", conf, resource, status, bytesDone);
}
void RecordingReceiver::On_RecvConfAudioPlayDone(int32_t conf, int32_t reason, const char* digits) {
    Record("On_RecvConfAudioPlayDone", conf, reason, digits);
}
void RecordingReceiver::On_RecvConfAudioRecordDone(int32_t conf, int32_t reason,
                                                   const char* digits) {
    Record("On_RecvConfAudioRecordDone", conf, reason, digits);
}
void RecordingReceiver::On_RecvDXAudioStatus(int32_t ch, int32_t status, const char* file) {
    Record("On_RecvDXAudioStatus", ch, status, file);
}
void RecordingReceiver::On_RecvDTMFDone(int32_t ch, int32_t reason, const char* digits) {
    Record("On_RecvDTMFDone", ch, reason, digits);
}
void RecordingReceiver::On_RecvDTMFKeyDown(int32_t ch, uint8_t key, uint32_t ticks) {
    Record("On_RecvDTMFKeyDown", ch, static_cast<int>(key), ticks);
}
void RecordingReceiver::On_RecvDTMFKeyUp(int32_t ch, uint8_t key, uint32_t ticks) {
    Record("On_RecvDTMFKeyUp", ch, static_cast<int>(key), ticks);
}
void RecordingReceiver::On_RecvToneDetected(int32_t ch, int32_t frequency) {
    Record("On_RecvToneDetected", ch, frequency);
}
void RecordingReceiver::On_RecvFaxDone(int32_t ch) { Record("On_RecvFaxDone", ch); }
void RecordingReceiver::On_RecvFaxStatus(int32_t ch, int32_t status) {
    Record("On_RecvFaxStatus", ch, status);
}
void RecordingReceiver::On_RecvStatus(int32_t first, int32_t second, int32_t status) {
    Record("On_RecvStatus", first, second, status);
}
void RecordingReceiver::On_RecvRegStatus(int32_t account, int32_t status, int32_t regTime) {
    Record("On_RecvRegStatus", account, status, regTime);
}
void RecordingReceiver::On_RecvSubscribeStatus(int32_t account, int32_t status, int32_t time) {
    Record("On_RecvSubscribeStatus", account, status, time);
}
void RecordingReceiver::On_RecvError(int32_t ch, int32_t reason) {
    Record("On_RecvError", ch, reason);
}
void RecordingReceiver::On_RecvNotifySMS(const char* msgWaiting, const char* msgAccount,
                                         const char* voiceMsg) {
    Record("On_RecvNotifySMS", msgWaiting, msgAccount, voiceMsg);
}
void RecordingReceiver::On_RecvNotifyPresence(int32_t id, const char* state,
                                              const char* contentType, const char* content) {
    Record("On_RecvNotifyPresence", id, state, contentType, content);
}
void RecordingReceiver::On_RecvMessageText(int32_t ch, const char* from, const char* to,
                                           const char* destAddr, const char* viaAddr,
                                           const char* content) {
    Record("On_RecvMessageText", ch, from, to, destAddr, viaAddr, content);
}
void RecordingReceiver::On_RecvMessageTextDelivered(int32_t ch, int32_t code, const char* text) {
    Record("On_RecvMessageTextDelivered", ch, code, text);
}
void RecordingReceiver::OnEvent(const QZAPI::TQZEvent& event) { Record("OnEvent", event.code); }

} // namespace qztest
