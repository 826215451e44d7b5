// The environment's receivers: they keep the channel records current from
// the event lines, run human-voice detection and deliver the notifications
// of the environment's own queue.
#include <cstring>
#include <ctime>
#include <memory>

#include "api/CQZAPIEnv.h"
#include "api/qz_env_events.h"
#include "base/safe_str.h"

namespace QZAPI {
namespace {

// Keeps null pointers away from the %s log formats and from SafeStrCopy; a missing text becomes an
// empty one.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

} // namespace

// The two times take effect at different moments. The duration is handed over when a record is
// armed, so a change leaves running detections alone, while the voice-on time is read at
// evaluation and so also applies to those.
void CQZAPIEnv::SetHumanDetect(bool enabled, int32_t durationMs, int32_t voiceOnMs) {
    m_bHumanDetect = enabled;
    m_nHumanDetectDuration = durationMs;
    m_nHumanDetectVoiceOn = voiceOnMs;
}

void CQZAPIEnv::On_RecvConnected(int32_t channel) {
    WriteLog(QZ_LOG_DETAIL, "On_RecvConnected %d", channel);
    QZAPI_Channel* record = GetAPIChannel(channel);
    if (record == nullptr)
        return;
    // State and arming change under one lock, so On_VoiceActivity, which tests both under the same
    // lock, does not see a connected record that is still about to be armed.
    CMutexLock lock(record->m_lock);
    record->m_nState = QZAPI_Channel::kConnected;
    // The start time set when the call was offered or dialled is replaced here, so from now on it
    // counts from the answer.
    record->m_tStartTime = std::time(nullptr);
    record->m_bConnectedOnce = 1;
    // Once per connection: a repeated Connected line does not restart it.
    if (m_bHumanDetect && record->m_bHumanDetectArmed.load() == 0)
        record->ArmHumanDetect(m_tickSource(), static_cast<uint32_t>(m_nHumanDetectDuration));
}

// Only caller and callee are kept in the record; the request, Via and source address go to the log
// alone.
void CQZAPIEnv::On_RecvOffered(int32_t channel, const char* caller, const char* callee,
                               const char* destAddr, const char* viaAddr, const char* ip,
                               uint16_t port) {
    WriteLog(QZ_LOG_DETAIL, "On_RecvOffered %d, Caller:%s, Called:%s, Request:%s, Via:%s, IP:%s, Port:%d",
             channel, Text(caller), Text(callee), Text(destAddr), Text(viaAddr), Text(ip),
             static_cast<int>(port));
    QZAPI_Channel* record = GetAPIChannel(channel);
    if (record == nullptr)
        return;
    CMutexLock lock(record->m_lock);
    SafeStrCopy(record->m_szCaller, sizeof record->m_szCaller, Text(caller));
    SafeStrCopy(record->m_szCallee, sizeof record->m_szCallee, Text(callee));
    record->m_nState = QZAPI_Channel::kOffered;
    record->m_bOriginate = 0;
    // Both times start equal, and On_RecvIdle moves the end time only for a connected call, so an
    // unanswered call has a length of zero.
    record->m_tStartTime = record->m_tEndTime = std::time(nullptr);
}

void CQZAPIEnv::On_RecvDialing(int32_t channel, const char* caller, const char* callee) {
    WriteLog(QZ_LOG_DETAIL, "On_RecvDialing %d", channel);
    QZAPI_Channel* record = GetAPIChannel(channel);
    if (record == nullptr)
        return;
    CMutexLock lock(record->m_lock);
    record->m_nState = QZAPI_Channel::kDialing;
    SafeStrCopy(record->m_szCaller, sizeof record->m_szCaller, Text(caller));
    SafeStrCopy(record->m_szCallee, sizeof record->m_szCallee, Text(callee));
    // This flag tells the two directions apart: 1 for a dialled call, 0 for an offered one.
    record->m_bOriginate = 1;
    record->m_tStartTime = record->m_tEndTime = std::time(nullptr);
}

// Ringing is only logged. The record keeps its earlier state, so GetChanState does not show a
// separate ringing phase.
void CQZAPIEnv::On_RecvRinging(int32_t channel) {
    WriteLog(QZ_LOG_DETAIL, "On_RecvRinging %d", channel);
}

void CQZAPIEnv::On_RecvIdle(int32_t channel, int32_t code, const char* description) {
    WriteLog(QZ_LOG_DETAIL, "On_RecvIdle %d, %d, %s", channel, code, Text(description));
    QZAPI_Channel* record = GetAPIChannel(channel);
    if (record == nullptr)
        return;
    // A call that ends while detection is still armed gets its result now, from the marks gathered
    // so far. This comes before Reset, and before the lock below is taken, because
    // EvaluateHumanDetect locks the record itself and then calls the host.
    if (m_bHumanDetect)
        EvaluateHumanDetect(*record);
    CMutexLock lock(record->m_lock);
    // Must be tested before Reset, while the record still holds the state of the ending call.
    if (record->m_nState == QZAPI_Channel::kConnected)
        record->m_tEndTime = std::time(nullptr);
    record->Reset();
}

void CQZAPIEnv::On_VoiceActivity(int32_t channel, int32_t direction, int32_t on,
                                 int32_t /*level*/, void* /*reserved*/) {
    // Only activity with direction 1 feeds the detection; other directions are dropped before the
    // record is looked up.
    if (!m_bHumanDetect || direction != 1)
        return;
    QZAPI_Channel* record = GetAPIChannel(channel);
    if (record == nullptr)
        return;
    HumanDetectStep step = HumanDetectStep::kMarked;
    {
        // The lock covers just the test and the mark. It is released before the switch because
        // EvaluateHumanDetect takes it again and notifies the host.
        CMutexLock lock(record->m_lock);
        if (record->m_nState != QZAPI_Channel::kConnected ||
            record->m_bHumanDetectArmed.load() == 0)
            return;
        step = HumanDetectMark(record->m_voiceMarks, on != 0, m_tickSource());
    }
    switch (step) {
    case HumanDetectStep::kOutOfOrder:
        // The message names the event that should have come first: an unexpected "on" lacks its
        // "off", and the reverse. The detection stays armed, so a later mark or the expiry can
        // still finish it.
        WriteLog(QZ_LOG_ERROR, on != 0 ? "Human Detection: No first voice off event!"
                                       : "Human Detection: No first voice on event!");
        break;
    case HumanDetectStep::kEnds:
        // The marks have settled the matter, so the result goes out without waiting for the
        // expiry.
        EvaluateHumanDetect(*record);
        break;
    case HumanDetectStep::kMarked:
        break;
    }
}

void CQZAPIEnv::OnHumanDetectExpired(QZAPI_Channel& record) { EvaluateHumanDetect(record); }

// Three paths end here: the expiry, a closing voice mark and the channel going idle. Disarming
// works as a one-time ticket, so one armed detection gives one result however many of them arrive.
void CQZAPIEnv::EvaluateHumanDetect(QZAPI_Channel& record) {
    // The expiry (timer thread) and the marks (client thread) may race
    // here: only the caller that disarms reports.
    // The host hears the result outside the record's lock.
    int32_t result = kHumanDetectSilence;
    {
        CMutexLock lock(record.m_lock);
        if (!record.DisarmHumanDetect())
            return;
        result = HumanDetectEvaluate(record.m_voiceMarks, m_tickSource(),
                                     static_cast<uint32_t>(m_nHumanDetectVoiceOn));
    }
    On_DetectHumanVoiceDone(record.m_nChannel, result);
}

// Queues a copy of a SIP message for the host. Addresses and text are copied into the hook, so the
// caller's buffers may go away after the call. True means this copy was queued, even if the oldest
// one had to make room for it.
bool CQZAPIEnv::PostSIPMessage(int32_t direction, const char* srcIp, uint16_t srcPort,
                               const char* dstIp, uint16_t dstPort, const char* text,
                               int32_t length) {
    auto hook = std::make_unique<qz_sip_msg_hook>();
    hook->direction = direction;
    SafeStrCopy(hook->srcIp, sizeof hook->srcIp, Text(srcIp));
    hook->srcPort = srcPort;
    SafeStrCopy(hook->dstIp, sizeof hook->dstIp, Text(dstIp));
    hook->dstPort = dstPort;
    // A negative length becomes 0 and a longer text is cut at kMaxSIPMessage. The terminator goes
    // to text[kept], so the buffer must hold kMaxSIPMessage + 1 bytes.
    const int32_t kept = length < 0 ? 0 : (length > kMaxSIPMessage ? kMaxSIPMessage : length);
    if (text != nullptr)
        std::memcpy(hook->text, text, static_cast<size_t>(kept));
    hook->text[kept] = '\0';
    hook->length = kept;

    std::lock_guard lock(m_sipCopiesMutex);
    // Bounds the memory used when the host falls behind: the oldest copy gives way to the newest.
    // The flag limits the warning to one per backlog, until DrainSIPCopies clears it.
    if (m_sipCopies.size() >= static_cast<size_t>(kMaxQueuedSIPMessages)) {
        m_sipCopies.pop_front();
        if (!m_bSIPCopiesDropped) {
            m_bSIPCopiesDropped = true;
            WriteLog(QZ_LOG_WARNING, "SIP message copies are not drained: dropping the oldest");
        }
    }
    m_sipCopies.push_back(std::move(hook));
    // One drain record stands for every copy waiting.
    if (!m_bSIPCopiesSignalled) {
        TQZEvent event;
        event.code = QZ_ENV_EVENT_SIP_MESSAGE;
        // The flag follows the result of the post, so after a failed post the next message tries
        // again. Three messages arriving before a drain cause one event, and that drain delivers
        // all three.
        m_bSIPCopiesSignalled = PostEvent(event);
    }
    return true;
}

void CQZAPIEnv::DrainSIPCopies() {
    std::deque<std::unique_ptr<qz_sip_msg_hook>> copies;
    {
        std::lock_guard lock(m_sipCopiesMutex);
        // Taking the whole queue by swap lets the host callback run without the mutex, so a slow
        // host does not hold up threads that post. The signal flag is cleared under the same lock,
        // so a message queued right after the swap posts an event of its own.
        copies.swap(m_sipCopies);
        m_bSIPCopiesSignalled = false;
        m_bSIPCopiesDropped = false;
    }
    for (const auto& hook : copies)
        On_SIPMsg(hook->direction, hook->srcIp, hook->srcPort, hook->dstIp, hook->dstPort,
                  hook->text, hook->length);
}

// The reserved pointer travels in the event as it is and is neither read nor freed here; it must
// stay valid for as long as the receiver uses it.
bool CQZAPIEnv::PostNoAudio(int32_t channel, void* reserved) {
    TQZEvent event;
    event.code = QZ_ENV_EVENT_NO_AUDIO;
    event.id = channel;
    event.data = reserved;
    return PostEvent(event);
}

// The generic value fields carry direction, on and level in that order. OnEvent unpacks them by
// position, so both places must change together.
bool CQZAPIEnv::PostVoiceActivity(int32_t channel, int32_t direction, int32_t on, int32_t level,
                                  void* reserved) {
    TQZEvent event;
    event.code = QZ_ENV_EVENT_VOICE_ACTIVITY;
    event.id = channel;
    event.value1 = direction;
    event.value2 = on;
    event.value3 = level;
    event.data = reserved;
    return PostEvent(event);
}

// Delivers what the Post methods queued, moving the work from the posting thread to the one that
// runs the queue. Unknown codes are ignored.
void CQZAPIEnv::OnEvent(const TQZEvent& event) {
    switch (event.code) {
    case QZ_ENV_EVENT_TIMER:
        On_RecvTimer(event.id);
        break;
    case QZ_ENV_EVENT_SIP_MESSAGE:
        DrainSIPCopies();
        break;
    case QZ_ENV_EVENT_NO_AUDIO:
        On_RecvNoAudio(event.id, event.data);
        break;
    case QZ_ENV_EVENT_VOICE_ACTIVITY:
        On_VoiceActivity(event.id, event.value1, event.value2, event.value3, event.data);
        break;
    default:
        break;
    }
}

// Unpacks the call into the overload that takes C strings. Those pointers belong to the call
// object and are good only while it lives, so a receiver that keeps a text must copy it. The
// session id is narrowed to 32 bits.
std::string CQZAPIEnv::On_ProxyNewCallSession(int32_t site,
                                              const QZSIPAPI::ProxyCallParties& call,
                                              bool credited) {
    return On_ProxyNewCallSession(site, static_cast<int32_t>(call.sessionId), 0,
                                  call.from.c_str(), call.to.c_str(), call.requestUri.c_str(),
                                  call.via.c_str(), call.sourceAddress.c_str(), call.sourcePort,
                                  credited);
}

// Same unpacking as for a new session, with the begin and end times and the real contact added;
// the strings are again only borrowed.
void CQZAPIEnv::On_ProxyCallSessionStatus(int32_t site, const QZSIPAPI::ProxyCallParties& call,
                                          int32_t state) {
    On_ProxyCallSessionStatus(site, static_cast<int32_t>(call.sessionId), call.beginTime,
                              call.endTime, state, call.from.c_str(), call.to.c_str(),
                              call.requestUri.c_str(), call.via.c_str(),
                              call.realContact.c_str());
}

// The text, too, is lent for the length of the call only.
void CQZAPIEnv::On_ProxyCallTransaction(int32_t site, const QZSIPAPI::ProxyCallParties& call,
                                        int32_t state, int32_t code, const std::string& text) {
    On_ProxyCallTransaction(site, static_cast<int32_t>(call.sessionId), call.from.c_str(),
                            call.to.c_str(), call.requestUri.c_str(), call.via.c_str(),
                            call.realContact.c_str(), call.beginTime, call.endTime, state, code,
                            text.c_str());
}

} // namespace QZAPI
