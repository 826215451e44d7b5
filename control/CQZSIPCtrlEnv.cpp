/*
 * Carries engine callbacks to one control as events. A receiver passes its arguments to Post,
 * which packs numbers into a TQZEvent and puts texts and whole times in a pooled parameter list,
 * then offers the record to the control's queue. Where a receiver also calls the CQZAPIEnv
 * version, that call comes before the post. RTP packets go through FireRTPPacket instead and reach
 * the control without queueing. Both paths use m_pControl under m_controlMutex, the lock
 * DetachControl takes to clear it, so a detach waits for a delivery in progress and later ones
 * find null.
 */
#include "control/CQZSIPCtrlEnv.h"

#include <memory>

#include "control/CQZSIPAPICtrl.h"
#include "control/automation/Variant.h"
#include "control/control_event_codes.h"

namespace QZAPI {
namespace {

// Shortens nothing; it turns a null text into an empty one, because a string_view must not be
// built from a null pointer. The view borrows the caller's characters.
std::string_view Cut(const char* text) { return text != nullptr ? text : ""; }

// Keeps the low 32 bits for the event's value fields, so 4294967301 becomes 5. Callers also hand
// Post the untouched 64-bit time, and that copy is the one to read for the full value.
int32_t Low32(int64_t seconds) { return static_cast<int32_t>(seconds); }

// Reads the pointer itself as a number and does not follow it. Only its low 32 bits are kept, and
// they travel in the event's reserved field.
int32_t Word(void* reserved) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(reserved));
}

} // namespace

// Takes no reference on the control, so the environment does not keep it alive; DetachControl ends
// the use of the pointer.
CQZSIPCtrlEnv::CQZSIPCtrlEnv(CQZSIPAPICtrl* control) : m_pControl(control) {}

CQZSIPCtrlEnv::~CQZSIPCtrlEnv() {
    // Detached before the stop, so receivers that still run while the engine winds down find no
    // control to post to.
    DetachControl();
    // Stopped here, while this class's receivers still exist: the base
    // destructor would stop the engine only after they are gone.
    CQZSIPCtrlEnv::Stop();
    // Comes after the stop because Post takes its list before it looks at m_pControl: even a
    // detached environment draws on the pool while receivers run.
    GetEventParamListPool().FreeAll();
}

// Returns only after a Post or RTP event that holds the lock has finished with the control.
void CQZSIPCtrlEnv::DetachControl() {
    std::lock_guard lock(m_controlMutex);
    m_pControl = nullptr;
}

bool CQZSIPCtrlEnv::Start() {
    m_bStarted = CQZAPIEnv::Start();
    return m_bStarted;
}

bool CQZSIPCtrlEnv::Stop() {
    // Cleared before the engine is asked to stop, so IsStarted is false even when the base call
    // returns false.
    m_bStarted = false;
    return CQZAPIEnv::Stop();
}

void CQZSIPCtrlEnv::Post(const char* receiver, uint32_t code, int32_t id, Values values,
                         std::initializer_list<std::string_view> texts, int64_t time1,
                         int64_t time2) {
    EventParamListPtr list;
    // An event of plain numbers takes no list, so it can be queued even when the pool gives none,
    // and its data pointer stays null. A text, even an empty one, or a nonzero time makes a list
    // necessary.
    if (texts.size() > 0 || time1 != 0 || time2 != 0) {
        list = GetEventParamList();
        if (!list) {
            WriteLog(QZ_LOG_ERROR, "CQZSIPCtrlEnv::%s couldn't get parameter list pointer.",
                     receiver);
            return;
        }
        // A text's slot is its position in the receiver's braces: On_RecvOffered puts caller in
        // slot 0 and ip in slot 4. Reordering the texts changes what the control reads.
        size_t index = 0;
        for (std::string_view text : texts)
            list->Set(index++, text);
        list->time1 = time1;
        list->time2 = time2;
    }
    TQZEvent event;
    event.code = code;
    event.id = id;
    event.value1 = values.v1;
    event.value2 = values.v2;
    event.value3 = values.v3;
    event.reserved = values.reserved;
    event.data = list.get();
    // Held across both the null test and PostEvent, so the control cannot be detached between
    // them. The lock is declared after the list and so is released first: a list that was not
    // handed over goes back to the pool outside the mutex.
    std::lock_guard lock(m_controlMutex);
    if (m_pControl != nullptr && m_pControl->PostEvent(event))
        (void)list.release(); // the record holds it until the control fires it
}

void CQZSIPCtrlEnv::On_RecvConnected(int32_t channel) {
    CQZAPIEnv::On_RecvConnected(channel);
    Post(__func__, QZ_CTRL_EVENT_CONNECTED, channel, {}, {});
}

void CQZSIPCtrlEnv::On_RecvOffered(int32_t channel, const char* caller, const char* callee,
                                   const char* destAddr, const char* viaAddr, const char* ip,
                                   uint16_t port) {
    CQZAPIEnv::On_RecvOffered(channel, caller, callee, destAddr, viaAddr, ip, port);
    // The port travels in value1, widened from 16 bits, so 65535 stays positive. A null address
    // still fills its slot and keeps the later texts in place.
    Post(__func__, QZ_CTRL_EVENT_OFFERED, channel, {port},
         {Cut(caller), Cut(callee), Cut(destAddr), Cut(viaAddr), Cut(ip)});
}

void CQZSIPCtrlEnv::On_RecvDialing(int32_t channel, const char* caller, const char* callee) {
    CQZAPIEnv::On_RecvDialing(channel, caller, callee);
    Post(__func__, QZ_CTRL_EVENT_DIALING, channel, {}, {Cut(caller), Cut(callee)});
}

void CQZSIPCtrlEnv::On_RecvRinging(int32_t channel) {
    CQZAPIEnv::On_RecvRinging(channel);
    Post(__func__, QZ_CTRL_EVENT_RINGING, channel, {}, {});
}

void CQZSIPCtrlEnv::On_RecvSessionProgress(int32_t channel) {
    Post(__func__, QZ_CTRL_EVENT_SESSION_PROGRESS, channel, {}, {});
}

void CQZSIPCtrlEnv::On_RecvIdle(int32_t channel, int32_t code, const char* description) {
    CQZAPIEnv::On_RecvIdle(channel, code, description);
    // The code travels as text in slot 0 and value1 stays 0: code 486 arrives as "486", with the
    // description in slot 1. The temporary string lives until Post returns.
    Post(__func__, QZ_CTRL_EVENT_IDLE, channel, {}, {std::to_string(code), Cut(description)});
}

void CQZSIPCtrlEnv::On_RecvHolding(int32_t channel, int32_t status) {
    Post(__func__, QZ_CTRL_EVENT_HOLDING, channel, {status}, {});
}

void CQZSIPCtrlEnv::On_RecvTransfering(int32_t channel, const char* target, const char* callId,
                                       const char* fromTag, const char* toTag) {
    Post(__func__, QZ_CTRL_EVENT_TRANSFERING, channel, {},
         {Cut(target), Cut(callId), Cut(fromTag), Cut(toTag)});
}

void CQZSIPCtrlEnv::On_RecvAudioPlayDone(int32_t channel, int32_t reason, const char* digits) {
    Post(__func__, QZ_CTRL_EVENT_PLAY_DONE, channel, {reason}, {Cut(digits)});
}

void CQZSIPCtrlEnv::On_RecvAudioRecordDone(int32_t channel, int32_t reason, const char* digits) {
    Post(__func__, QZ_CTRL_EVENT_RECORD_DONE, channel, {reason}, {Cut(digits)});
}

void CQZSIPCtrlEnv::On_RecvAudioStatus(int32_t channel, int32_t resource, int32_t status,
                                       uint32_t bytesDone) {
    // The cast is needed because braces refuse an unsigned value that may not fit. It keeps the
    // bits, so 3000000000 bytes arrive as -1294967296 and must be read back as unsigned.
    Post(__func__, QZ_CTRL_EVENT_AUDIO_STATUS, channel,
         {resource, status, static_cast<int32_t>(bytesDone)}, {});
}

void CQZSIPCtrlEnv::On_RecvConfAudioStatus(int32_t conference, int32_t resource, int32_t status,
                                           uint32_t bytesDone) {
    // The id is a conference here, not a channel; only the event code tells the two status records
    // apart.
    Post(__func__, QZ_CTRL_EVENT_CONF_AUDIO_STATUS, conference,
         {resource, status, static_cast<int32_t>(bytesDone)}, {});
}

void CQZSIPCtrlEnv::On_RecvConfAudioPlayDone(int32_t conference, int32_t reason,
                                             const char* digits) {
    Post(__func__, QZ_CTRL_EVENT_CONF_PLAY_DONE, conference, {reason}, {Cut(digits)});
}

void CQZSIPCtrlEnv::On_RecvConfAudioRecordDone(int32_t conference, int32_t reason,
                                               const char* digits) {
    Post(__func__, QZ_CTRL_EVENT_CONF_RECORD_DONE, conference, {reason}, {Cut(digits)});
}

void CQZSIPCtrlEnv::On_RecvDXAudioStatus(int32_t channel, int32_t status, const char* file) {
    Post(__func__, QZ_CTRL_EVENT_DX_AUDIO_STATUS, channel, {status}, {Cut(file)});
}

// Builds the seven arguments of event 24 in their declared order; the count given to FireEvent
// must match the array. The argument in is 1 from On_RTPPacketIn and 0 from On_RTPPacketOut.
void CQZSIPCtrlEnv::FireRTPPacket(int32_t channel, int32_t in, int32_t format, uint8_t* data,
                                  int32_t length, uint16_t sequence, uint32_t timestamp) {
    using qzcom::Variant;
    // The buffer's address as a long, as the event declares it; the host
    // reads and may change the bytes there during the event.
    const Variant args[] = {Variant::I4(channel),
                            Variant::I4(in),
                            Variant::I4(format),
                            Variant::I4(sequence),
                            Variant::I4(static_cast<int32_t>(timestamp)),
                            Variant::I4(static_cast<int32_t>(reinterpret_cast<intptr_t>(data))),
                            Variant::I4(length)};
    // Held while the event runs, so a detach waits until the control has returned. The mutex is
    // not recursive: nothing called from the event on this thread may post or detach.
    std::lock_guard lock(m_controlMutex);
    if (m_pControl != nullptr)
        m_pControl->FireEvent(24, args, 7);
}

void CQZSIPCtrlEnv::On_RTPPacketIn(int32_t channel, int32_t format, uint8_t* data,
                                   int32_t length, uint16_t sequence, uint32_t timestamp,
                                   int64_t /*utcMs*/) {
    FireRTPPacket(channel, 1, format, data, length, sequence, timestamp);
}

void CQZSIPCtrlEnv::On_RTPPacketOut(int32_t channel, int32_t format, uint8_t* data,
                                    int32_t length, uint16_t sequence, uint32_t timestamp,
                                    int64_t /*utcMs*/) {
    FireRTPPacket(channel, 0, format, data, length, sequence, timestamp);
}

void CQZSIPCtrlEnv::On_VoiceActivity(int32_t channel, int32_t direction, int32_t on,
                                     int32_t level, void* reserved) {
    CQZAPIEnv::On_VoiceActivity(channel, direction, on, level, reserved);
    // Uses all four numbers of the record, with the reserved word last; the base call above gets
    // the pointer unchanged.
    Post(__func__, QZ_CTRL_EVENT_VOICE_ACTIVITY, channel, {direction, on, level, Word(reserved)},
         {});
}

void CQZSIPCtrlEnv::On_RecvDTMFDone(int32_t channel, int32_t reason, const char* digits) {
    Post(__func__, QZ_CTRL_EVENT_DTMF_DONE, channel, {reason}, {Cut(digits)});
}

void CQZSIPCtrlEnv::On_RecvDTMFKeyDown(int32_t channel, uint8_t key, uint32_t ticks) {
    // The key goes as its byte value in value1, and the tick count keeps its bits in value2, to be
    // read as unsigned.
    Post(__func__, QZ_CTRL_EVENT_DTMF_KEY_DOWN, channel, {key, static_cast<int32_t>(ticks)}, {});
}

void CQZSIPCtrlEnv::On_RecvDTMFKeyUp(int32_t channel, uint8_t key, uint32_t ticks) {
    Post(__func__, QZ_CTRL_EVENT_DTMF_KEY_UP, channel, {key, static_cast<int32_t>(ticks)}, {});
}

void CQZSIPCtrlEnv::On_RecvToneDetected(int32_t channel, int32_t frequency) {
    Post(__func__, QZ_CTRL_EVENT_TONE, channel, {frequency}, {});
}

void CQZSIPCtrlEnv::On_RecvStatus(int32_t first, int32_t second, int32_t status) {
    Post(__func__, QZ_CTRL_EVENT_STATUS, first, {second, status}, {});
}

void CQZSIPCtrlEnv::On_RecvRegStatus(int32_t account, int32_t status, int32_t regTime) {
    Post(__func__, QZ_CTRL_EVENT_REG_STATUS, account, {status, regTime}, {});
}

void CQZSIPCtrlEnv::On_RecvError(int32_t channel, int32_t reason) {
    CQZAPIEnv::On_RecvError(channel, reason);
    Post(__func__, QZ_CTRL_EVENT_ERROR, channel, {reason}, {});
}

void CQZSIPCtrlEnv::On_RecvNotifySMS(const char* msgWaiting, const char* msgAccount,
                                     const char* voiceMsg) {
    Post(__func__, QZ_CTRL_EVENT_NOTIFY_SMS, 0, {},
         {Cut(msgWaiting), Cut(msgAccount), Cut(voiceMsg)});
}

void CQZSIPCtrlEnv::On_RecvNotifyPresence(int32_t id, const char* state, const char* contentType,
                                          const char* content) {
    Post(__func__, QZ_CTRL_EVENT_PRESENCE, id, {}, {Cut(state), Cut(contentType), Cut(content)});
}

void CQZSIPCtrlEnv::On_RecvMessageText(int32_t channel, const char* from, const char* to,
                                       const char* destAddr, const char* viaAddr,
                                       const char* content) {
    Post(__func__, QZ_CTRL_EVENT_MESSAGE_TEXT, channel, {},
         {Cut(from), Cut(to), Cut(destAddr), Cut(viaAddr), Cut(content)});
}

void CQZSIPCtrlEnv::On_RecvMessageTextDelivered(int32_t channel, int32_t code,
                                                const char* text) {
    Post(__func__, QZ_CTRL_EVENT_MESSAGE_DELIVERED, channel, {code}, {Cut(text)});
}

void CQZSIPCtrlEnv::On_DetectHumanVoiceDone(int32_t channel, int32_t result) {
    // The result rides in the reserved field; the three zeros only fill value1 to value3 ahead of
    // it.
    Post(__func__, QZ_CTRL_EVENT_HUMAN_DETECT, channel, {0, 0, 0, result}, {});
}

void CQZSIPCtrlEnv::On_RecvNoAudio(int32_t channel, void* reserved) {
    Post(__func__, QZ_CTRL_EVENT_NO_AUDIO, channel, {0, 0, 0, Word(reserved)}, {});
}

void CQZSIPCtrlEnv::On_RecvTimer(int32_t channel) {
    Post(__func__, QZ_CTRL_EVENT_TIMER, channel, {}, {});
}

void CQZSIPCtrlEnv::On_SIPMsg(int32_t direction, const char* srcIp, uint16_t srcPort,
                              const char* dstIp, uint16_t dstPort, const char* text,
                              int32_t length) {
    // The direction takes the place of the id. The length is passed as reported, so it can exceed
    // the text in the list, which ends at the first null character and is cut at kMaxEventText.
    Post(__func__, QZ_CTRL_EVENT_SIP_MSG, direction, {srcPort, dstPort, length},
         {Cut(srcIp), Cut(dstIp), Cut(text)});
}

void CQZSIPCtrlEnv::On_ProxyUserRegistered(int32_t site,
                                           const QZSIPAPI::ProxyRegistration& registration) {
    // The mapped contact wins when there is one; otherwise the plain contact is used, even if
    // empty. The reference points into registration, so nothing is copied here.
    const std::string& contact =
        registration.mappedContact.empty() ? registration.contact : registration.mappedContact;
    // The registration time goes twice, as its low 32 bits in value1 and whole as time1; time2
    // stays 0.
    Post(__func__, QZ_CTRL_EVENT_PROXY_USER_REGISTERED, site,
         {Low32(registration.regTime), registration.expires, registration.natType},
         {registration.user, contact, registration.userAgent, registration.from,
          registration.to},
         registration.regTime);
}

void CQZSIPCtrlEnv::On_ProxyUserSubscribed(int32_t proxy, const char* from, const char* to,
                                           const char* requestUri, const char* via,
                                           const char* callId, const char* srcIp,
                                           uint16_t srcPort) {
    Post(__func__, QZ_CTRL_EVENT_PROXY_USER_SUBSCRIBED, proxy, {srcPort},
         {Cut(from), Cut(to), Cut(requestUri), Cut(via), Cut(callId), Cut(srcIp)});
}

void CQZSIPCtrlEnv::On_ProxyCallTransaction(int32_t proxy, int32_t session, const char* from,
                                            const char* to, const char* requestUri,
                                            const char* via, const char* realContact,
                                            int64_t begin, int64_t end, int32_t statusCode,
                                            int32_t resultCode, const char* resultText) {
    // Session and the two shortened times fill value1 to value3, so the codes go as text: status
    // in slot 5, result in slot 6, ahead of the result text in slot 7.
    Post(__func__, QZ_CTRL_EVENT_PROXY_CALL_TRANSACTION, proxy,
         {session, Low32(begin), Low32(end)},
         {Cut(from), Cut(to), Cut(requestUri), Cut(via), Cut(realContact),
          std::to_string(statusCode), std::to_string(resultCode), Cut(resultText)},
         begin, end);
}

std::string CQZSIPCtrlEnv::On_ProxyNewCallSession(int32_t proxy, int32_t session,
                                                  int32_t message, const char* from,
                                                  const char* to, const char* requestUri,
                                                  const char* via, const char* srcIp,
                                                  uint16_t srcPort, bool credit) {
    // Source port and credit go as text in slots 5 and 6, credit as "1" or "0"; value3 stays 0.
    Post(__func__, QZ_CTRL_EVENT_PROXY_NEW_CALL_SESSION, proxy, {session, message},
         {Cut(from), Cut(to), Cut(requestUri), Cut(via), Cut(srcIp), std::to_string(srcPort),
          credit ? "1" : "0"});
    // Returned whether or not the record was queued, since Post reports nothing back.
    return "sip:undefined";
}

void CQZSIPCtrlEnv::On_ProxyCallSessionStatus(int32_t proxy, int32_t session, int64_t begin,
                                              int64_t end, int32_t status, const char* from,
                                              const char* to, const char* requestUri,
                                              const char* via, const char* realContact) {
    // Status comes first among the texts, so from is in slot 1 here, while On_ProxyCallTransaction
    // has it in slot 0. Code that reads the lists cannot share slot numbers between the two
    // events.
    Post(__func__, QZ_CTRL_EVENT_PROXY_CALL_SESSION_STATUS, proxy,
         {session, Low32(begin), Low32(end)},
         {std::to_string(status), Cut(from), Cut(to), Cut(requestUri), Cut(via),
          Cut(realContact)},
         begin, end);
}

} // namespace QZAPI
