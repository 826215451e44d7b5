/*
 * Passes the engine's events on to a host program through a table of C callbacks. Each receiver
 * first runs the base environment's handling and then calls the host's entry, so the host sees an
 * event after the environment has dealt with it. Receivers that return nothing go through one
 * helper that skips empty entries; the routing question for a new proxy call has its own path
 * because the host may change the answer. One wrapper exists at a time: creation and deletion run
 * under a mutex, while lookups read an atomic pointer that is set after construction and cleared
 * before deletion.
 */
#include "capi/CQZAPIEnvWrapper.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace QZAPI {
namespace {

// Callback is deduced from the table entry and Args from the call, so the two need not match
// exactly: arguments convert to the callback's parameter types at the call below. Arguments are
// taken by value, so a pointer is copied but not what it points to. The callback runs on the
// thread that raised the event, and the receiver does not return before the host does.
template <typename Callback, typename... Args>
void Fire(const std::atomic<Callback>& entry, Args... args) {
    // The entry is loaded once, and that one value is both tested and called. Loading it twice
    // would let another thread clear the entry in between, and a null pointer would be called.
    // Acquire makes visible whatever was written before a release store of the entry. Clearing an
    // entry does not wait for a call already under way.
    if (Callback callback = entry.load(std::memory_order_acquire))
        callback(args...);
}

// Held for the whole of a creation or deletion, so a creation on another thread waits until the
// old engine has stopped.
std::mutex g_wrapperMutex; // guards creation and deletion
// The owner. A wrapper still held at normal program exit is deleted by static destruction.
std::unique_ptr<CQZAPIEnvWrapper> g_wrapper;
// A non-owning copy of the pointer above, kept apart so that lookups need no mutex. It is null
// before creation and from the first step of deletion on.
std::atomic<CQZAPIEnvWrapper*> g_current{nullptr};

} // namespace

// The body runs before members and base are destroyed, so an event raised during the stop still
// finds the callback table and can reach the host. Left to the base destructor, the stop would
// come after this class's part is gone.
CQZAPIEnvWrapper::~CQZAPIEnvWrapper() {
    // Stopped here, while this class's receivers still exist.
    CQZAPIEnv::Stop();
}

void CQZAPIEnvWrapper::On_RecvConnected(int32_t channel) {
    // The qualified name matters in every receiver here: without it the function would call itself
    // without end.
    CQZAPIEnv::On_RecvConnected(channel);
    Fire(m_callbacks.On_RecvConnected, channel);
}

void CQZAPIEnvWrapper::On_RecvOffered(int32_t channel, const char* caller, const char* callee,
                                      const char* destAddr, const char* viaAddr, const char* ip,
                                      uint16_t port) {
    CQZAPIEnv::On_RecvOffered(channel, caller, callee, destAddr, viaAddr, ip, port);
    // The port is unsigned 16 bits and is widened without a sign, so 65535 arrives as 65535 and
    // not as -1.
    Fire(m_callbacks.On_RecvOffered, channel, caller, callee, destAddr, viaAddr, ip,
         static_cast<int32_t>(port));
}

void CQZAPIEnvWrapper::On_RecvDialing(int32_t channel, const char* caller, const char* callee) {
    CQZAPIEnv::On_RecvDialing(channel, caller, callee);
    Fire(m_callbacks.On_RecvDialing, channel, caller, callee);
}

void CQZAPIEnvWrapper::On_RecvRinging(int32_t channel) {
    CQZAPIEnv::On_RecvRinging(channel);
    Fire(m_callbacks.On_RecvRinging, channel);
}

void CQZAPIEnvWrapper::On_RecvSessionProgress(int32_t channel) {
    CQZAPIEnv::On_RecvSessionProgress(channel);
    Fire(m_callbacks.On_RecvSessionProgress, channel);
}

void CQZAPIEnvWrapper::On_RecvIdle(int32_t channel, int32_t code, const char* description) {
    CQZAPIEnv::On_RecvIdle(channel, code, description);
    // Strings go through as the pointers the engine gave, with no copy and no check: a null one
    // reaches the host as null.
    Fire(m_callbacks.On_RecvIdle, channel, code, description);
}

void CQZAPIEnvWrapper::On_RecvHolding(int32_t channel, int32_t status) {
    CQZAPIEnv::On_RecvHolding(channel, status);
    Fire(m_callbacks.On_RecvHolding, channel, status);
}

void CQZAPIEnvWrapper::On_RecvTransfering(int32_t channel, const char* target,
                                          const char* callId, const char* fromTag,
                                          const char* toTag) {
    CQZAPIEnv::On_RecvTransfering(channel, target, callId, fromTag, toTag);
    Fire(m_callbacks.On_RecvTransfering, channel, target, callId, fromTag, toTag);
}

void CQZAPIEnvWrapper::On_RecvAudioPlayDone(int32_t channel, int32_t reason,
                                            const char* digits) {
    CQZAPIEnv::On_RecvAudioPlayDone(channel, reason, digits);
    Fire(m_callbacks.On_RecvAudioPlayDone, channel, reason, digits);
}

void CQZAPIEnvWrapper::On_RecvAudioRecordDone(int32_t channel, int32_t reason,
                                              const char* digits) {
    CQZAPIEnv::On_RecvAudioRecordDone(channel, reason, digits);
    Fire(m_callbacks.On_RecvAudioRecordDone, channel, reason, digits);
}

void CQZAPIEnvWrapper::On_RecvAudioStatus(int32_t channel, int32_t resource, int32_t status,
                                          uint32_t bytesDone) {
    CQZAPIEnv::On_RecvAudioStatus(channel, resource, status, bytesDone);
    Fire(m_callbacks.On_RecvAudioStatus, channel, resource, status, bytesDone);
}

void CQZAPIEnvWrapper::On_RecvConfAudioStatus(int32_t conference, int32_t resource,
                                              int32_t status, uint32_t bytesDone) {
    CQZAPIEnv::On_RecvConfAudioStatus(conference, resource, status, bytesDone);
    // The first number here is a conference, not a channel, as in the two conference receivers
    // below. Hosts must not look it up among channels.
    Fire(m_callbacks.On_RecvConfAudioStatus, conference, resource, status, bytesDone);
}

void CQZAPIEnvWrapper::On_RecvConfAudioPlayDone(int32_t conference, int32_t reason,
                                                const char* digits) {
    CQZAPIEnv::On_RecvConfAudioPlayDone(conference, reason, digits);
    Fire(m_callbacks.On_RecvConfAudioPlayDone, conference, reason, digits);
}

void CQZAPIEnvWrapper::On_RecvConfAudioRecordDone(int32_t conference, int32_t reason,
                                                  const char* digits) {
    CQZAPIEnv::On_RecvConfAudioRecordDone(conference, reason, digits);
    Fire(m_callbacks.On_RecvConfAudioRecordDone, conference, reason, digits);
}

void CQZAPIEnvWrapper::On_RecvDXAudioStatus(int32_t channel, int32_t status, const char* file) {
    CQZAPIEnv::On_RecvDXAudioStatus(channel, status, file);
    Fire(m_callbacks.On_RecvDXAudioStatus, channel, status, file);
}

void CQZAPIEnvWrapper::On_RTPPacketIn(int32_t channel, int32_t format, uint8_t* data,
                                      int32_t length, uint16_t sequence, uint32_t timestamp,
                                      int64_t utcMs) {
    // The base gets the same writable buffer first, so any change it makes to the bytes is what
    // the host then sees. The length is passed by value, so the host gets the value this function
    // was given.
    CQZAPIEnv::On_RTPPacketIn(channel, format, data, length, sequence, timestamp, utcMs);
    // The host gets the engine's own buffer, not a copy. The sequence number is widened to 32 bits
    // but keeps its 16-bit range: after 65535 comes 0, so a host that orders packets must handle
    // the wrap.
    Fire(m_callbacks.On_RTPPacketIn, channel, format, static_cast<void*>(data), length,
         static_cast<uint32_t>(sequence), timestamp, utcMs);
}

void CQZAPIEnvWrapper::On_RTPPacketOut(int32_t channel, int32_t format, uint8_t* data,
                                       int32_t length, uint16_t sequence, uint32_t timestamp,
                                       int64_t utcMs) {
    CQZAPIEnv::On_RTPPacketOut(channel, format, data, length, sequence, timestamp, utcMs);
    Fire(m_callbacks.On_RTPPacketOut, channel, format, static_cast<void*>(data), length,
         static_cast<uint32_t>(sequence), timestamp, utcMs);
}

void CQZAPIEnvWrapper::On_LocalSoundCaptured(int32_t channel, int32_t format, uint8_t* data,
                                             int32_t length, uint16_t sequence,
                                             uint32_t timestamp, int64_t utcMs) {
    CQZAPIEnv::On_LocalSoundCaptured(channel, format, data, length, sequence, timestamp, utcMs);
    // Same argument order and widening as the RTP receivers, so a host can use one handler shape
    // for all four packet events.
    Fire(m_callbacks.On_LocalSoundCaptured, channel, format, static_cast<void*>(data), length,
         static_cast<uint32_t>(sequence), timestamp, utcMs);
}

void CQZAPIEnvWrapper::On_LocalSoundRendered(int32_t channel, int32_t format, uint8_t* data,
                                             int32_t length, uint16_t sequence,
                                             uint32_t timestamp, int64_t utcMs) {
    CQZAPIEnv::On_LocalSoundRendered(channel, format, data, length, sequence, timestamp, utcMs);
    Fire(m_callbacks.On_LocalSoundRendered, channel, format, static_cast<void*>(data), length,
         static_cast<uint32_t>(sequence), timestamp, utcMs);
}

void CQZAPIEnvWrapper::On_VoiceActivity(int32_t channel, int32_t direction, int32_t on,
                                        int32_t level, void* reserved) {
    CQZAPIEnv::On_VoiceActivity(channel, direction, on, level, reserved);
    Fire(m_callbacks.On_VoiceActivity, channel, direction, on, level, reserved);
}

void CQZAPIEnvWrapper::On_RecvDTMFDone(int32_t channel, int32_t reason, const char* digits) {
    CQZAPIEnv::On_RecvDTMFDone(channel, reason, digits);
    Fire(m_callbacks.On_RecvDTMFDone, channel, reason, digits);
}

void CQZAPIEnvWrapper::On_RecvDTMFKeyDown(int32_t channel, uint8_t key, uint32_t ticks) {
    CQZAPIEnv::On_RecvDTMFKeyDown(channel, key, ticks);
    // The key is an unsigned byte, so widening keeps it in 0 to 255; a value of 200 stays 200 and
    // does not turn negative.
    Fire(m_callbacks.On_RecvDTMFKeyDown, channel, static_cast<int32_t>(key), ticks);
}

void CQZAPIEnvWrapper::On_RecvDTMFKeyUp(int32_t channel, uint8_t key, uint32_t ticks) {
    CQZAPIEnv::On_RecvDTMFKeyUp(channel, key, ticks);
    Fire(m_callbacks.On_RecvDTMFKeyUp, channel, static_cast<int32_t>(key), ticks);
}

void CQZAPIEnvWrapper::On_RecvToneDetected(int32_t channel, int32_t frequency) {
    CQZAPIEnv::On_RecvToneDetected(channel, frequency);
    Fire(m_callbacks.On_RecvToneDetected, channel, frequency);
}

void CQZAPIEnvWrapper::On_RecvStatus(int32_t first, int32_t second, int32_t status) {
    CQZAPIEnv::On_RecvStatus(first, second, status);
    Fire(m_callbacks.On_RecvStatus, first, second, status);
}

void CQZAPIEnvWrapper::On_RecvRegStatus(int32_t account, int32_t status, int32_t regTime) {
    CQZAPIEnv::On_RecvRegStatus(account, status, regTime);
    Fire(m_callbacks.On_RecvRegStatus, account, status, regTime);
}

void CQZAPIEnvWrapper::On_RecvSubscribeStatus(int32_t account, int32_t status, int32_t time) {
    CQZAPIEnv::On_RecvSubscribeStatus(account, status, time);
    Fire(m_callbacks.On_RecvSubscribeStatus, account, status, time);
}

void CQZAPIEnvWrapper::On_RecvError(int32_t channel, int32_t reason) {
    CQZAPIEnv::On_RecvError(channel, reason);
    Fire(m_callbacks.On_RecvError, channel, reason);
}

void CQZAPIEnvWrapper::On_RecvNotifySMS(const char* msgWaiting, const char* msgAccount,
                                        const char* voiceMsg) {
    CQZAPIEnv::On_RecvNotifySMS(msgWaiting, msgAccount, voiceMsg);
    Fire(m_callbacks.On_RecvNotifySMS, msgWaiting, msgAccount, voiceMsg);
}

void CQZAPIEnvWrapper::On_RecvNotifyPresence(int32_t id, const char* state,
                                             const char* contentType, const char* content) {
    CQZAPIEnv::On_RecvNotifyPresence(id, state, contentType, content);
    Fire(m_callbacks.On_RecvNotifyPresence, id, state, contentType, content);
}

void CQZAPIEnvWrapper::On_RecvMessageText(int32_t channel, const char* from, const char* to,
                                          const char* destAddr, const char* viaAddr,
                                          const char* content) {
    CQZAPIEnv::On_RecvMessageText(channel, from, to, destAddr, viaAddr, content);
    Fire(m_callbacks.On_RecvMessageText, channel, from, to, destAddr, viaAddr, content);
}

void CQZAPIEnvWrapper::On_RecvMessageTextDelivered(int32_t channel, int32_t code,
                                                   const char* text) {
    CQZAPIEnv::On_RecvMessageTextDelivered(channel, code, text);
    Fire(m_callbacks.On_RecvMessageTextDelivered, channel, code, text);
}

void CQZAPIEnvWrapper::On_ProxyUserRegistered(int32_t site,
                                              const QZSIPAPI::ProxyRegistration& registration) {
    CQZAPIEnv::On_ProxyUserRegistered(site, registration);
    // The record is flattened into plain arguments because a C callback cannot take a C++ object.
    // The pointers belong to the strings inside registration, so they are good only while it lives
    // and a host that keeps them must copy before it returns. An empty field arrives as an empty
    // string, not as null.
    Fire(m_callbacks.On_ProxyUserRegistered, site, registration.user.c_str(),
         registration.regTime, registration.expires, registration.contact.c_str(),
         registration.mappedContact.c_str(), registration.userAgent.c_str(),
         registration.natType, registration.from.c_str(), registration.to.c_str(),
         registration.sourceAddress.c_str(), static_cast<int32_t>(registration.sourcePort));
}

void CQZAPIEnvWrapper::On_DetectHumanVoiceDone(int32_t channel, int32_t result) {
    CQZAPIEnv::On_DetectHumanVoiceDone(channel, result);
    Fire(m_callbacks.On_DetectHumanVoiceDone, channel, result);
}

void CQZAPIEnvWrapper::On_RecvNoAudio(int32_t channel, void* reserved) {
    CQZAPIEnv::On_RecvNoAudio(channel, reserved);
    Fire(m_callbacks.On_RecvNoAudio, channel, reserved);
}

void CQZAPIEnvWrapper::On_RecvTimer(int32_t channel) {
    CQZAPIEnv::On_RecvTimer(channel);
    Fire(m_callbacks.On_RecvTimer, channel);
}

void CQZAPIEnvWrapper::On_SIPMsg(int32_t direction, const char* srcIp, uint16_t srcPort,
                                 const char* dstIp, uint16_t dstPort, const char* text,
                                 int32_t length) {
    CQZAPIEnv::On_SIPMsg(direction, srcIp, srcPort, dstIp, dstPort, text, length);
    // Text and length are handed on together and unchanged; nothing here checks that they agree or
    // adds a terminator.
    Fire(m_callbacks.On_SIPMsg, direction, srcIp, static_cast<int32_t>(srcPort), dstIp,
         static_cast<int32_t>(dstPort), text, length);
}

void CQZAPIEnvWrapper::On_ProxyUserSubscribed(int32_t proxy, const char* from, const char* to,
                                              const char* requestUri, const char* via,
                                              const char* callId, const char* srcIp,
                                              uint16_t srcPort) {
    CQZAPIEnv::On_ProxyUserSubscribed(proxy, from, to, requestUri, via, callId, srcIp, srcPort);
    Fire(m_callbacks.On_ProxyUserSubscribed, proxy, from, to, requestUri, via, callId, srcIp,
         static_cast<int32_t>(srcPort));
}

void CQZAPIEnvWrapper::On_ProxyCallTransaction(int32_t proxy, int32_t session, const char* from,
                                               const char* to, const char* requestUri,
                                               const char* via, const char* realContact,
                                               int64_t begin, int64_t end, int32_t statusCode,
                                               int32_t resultCode, const char* resultText) {
    CQZAPIEnv::On_ProxyCallTransaction(proxy, session, from, to, requestUri, via, realContact,
                                       begin, end, statusCode, resultCode, resultText);
    // The begin and end times stay 64 bits wide all the way to the host, so they are not cut.
    Fire(m_callbacks.On_ProxyCallTransaction, proxy, session, from, to, requestUri, via,
         realContact, begin, end, statusCode, resultCode, resultText);
}

// The one receiver with a result. The environment's answer is the default: it is returned as it is
// when no callback is set, and otherwise offered to the host, which may keep or overwrite it.
std::string CQZAPIEnvWrapper::On_ProxyNewCallSession(int32_t proxy, int32_t session,
                                                     int32_t message, const char* from,
                                                     const char* to, const char* requestUri,
                                                     const char* via, const char* srcIp,
                                                     uint16_t srcPort, bool credit) {
    std::string answer = CQZAPIEnv::On_ProxyNewCallSession(proxy, session, message, from, to,
                                                           requestUri, via, srcIp, srcPort,
                                                           credit);
    // Loaded once for the same reason as in Fire, which cannot be used here because the result has
    // to be read back after the call.
    const auto callback = m_callbacks.On_ProxyNewCallSession.load(std::memory_order_acquire);
    if (callback == nullptr)
        return answer;
    // The host writes into our buffer, which starts with the environment's
    // answer, and we copy at once: a pointer into the host's memory might
    // not outlive its return.
    char buffer[kRoutingAnswerSize] = {};
    // Copies at most one byte less than the buffer holds, and the zeroed last byte ends the
    // string. A longer answer is cut: with a size of 8, ten characters would reach the host as
    // seven. This applies only with a callback set; the early return above gives the full answer.
    std::strncpy(buffer, answer.c_str(), sizeof buffer - 1);
    // The size passed counts the terminator, so the host has one character less for text. If it
    // writes nothing, the environment's answer stands; if it puts a zero in the first byte, the
    // answer becomes empty.
    callback(proxy, session, message, from, to, requestUri, via, srcIp,
             static_cast<int32_t>(srcPort), credit ? 1 : 0, buffer,
             static_cast<int32_t>(sizeof buffer));
    // The host may have filled the buffer to its last byte. Without this the conversion to a
    // string below would read past the end.
    buffer[sizeof buffer - 1] = '\0';
    // Builds the returned string from the bytes up to the first zero, before the local buffer goes
    // away.
    return buffer;
}

void CQZAPIEnvWrapper::On_ProxyCallSessionStatus(int32_t proxy, int32_t session, int64_t begin,
                                                 int64_t end, int32_t status, const char* from,
                                                 const char* to, const char* requestUri,
                                                 const char* via, const char* realContact) {
    CQZAPIEnv::On_ProxyCallSessionStatus(proxy, session, begin, end, status, from, to,
                                         requestUri, via, realContact);
    Fire(m_callbacks.On_ProxyCallSessionStatus, proxy, session, begin, end, status, from, to,
         requestUri, via, realContact);
}

// Takes no mutex, so it can be called from a callback even while a deletion holds the lock and
// waits for the engine; it then answers null. The pointer carries no ownership, so a caller must
// be done with it before the wrapper is destroyed.
CQZAPIEnvWrapper* GetGlobalEnvWrapper() { return g_current.load(std::memory_order_acquire); }

// Answers false and changes nothing when an environment already exists, whether it is this wrapper
// or another one.
bool CreateGlobalEnvWrapper() {
    std::lock_guard lock(g_wrapperMutex);
    // One environment per process: not beside a control's either.
    if (g_wrapper || GetAPIEnv() != nullptr)
        return false;
    g_wrapper = std::make_unique<CQZAPIEnvWrapper>();
    // Published only once the constructor has finished. The release store pairs with the acquire
    // load in GetGlobalEnvWrapper, so a thread that sees the pointer also sees a complete object.
    // If construction throws, the pointer stays null.
    g_current.store(g_wrapper.get(), std::memory_order_release);
    return true;
}

// Does nothing harmful when no wrapper exists, so a repeated call is fine. It must not be called
// from a callback that the stop has to wait for, since the lock is held until the stop is over.
void DestroyGlobalEnvWrapper() {
    std::lock_guard lock(g_wrapperMutex);
    // Cleared before the deletion, so lookups made while the engine stops get null and not a
    // pointer to an object being destroyed.
    g_current.store(nullptr, std::memory_order_release);
    g_wrapper.reset(); // its destructor stops the engine
}

} // namespace QZAPI
