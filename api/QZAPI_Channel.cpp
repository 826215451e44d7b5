/*
 * Keeps one channel's record and changes it together with the engine's call and two timers. Call
 * fields are written and copied under m_lock, while the armed flag is atomic so that ending
 * detection can be decided without that lock. Timer expiries come in through a static callback and
 * go to the environment, either as a posted event or as a direct call. Reserve and Release change
 * the engine's call first and the record only if that worked.
 */
#include "api/QZAPI_Channel.h"

#include "api/CQZAPIEnv.h"
#include "api/channel_call.h"
#include "api/qz_env_events.h"
#include "base/CMutex.h"
#include "base/CTimerThread.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

// The timers share one callback, so these ids must differ for OnTimerExpired to tell them apart.
constexpr int32_t kUserTimerId = 1;
constexpr int32_t kDetectTimerId = 3;


} // namespace

QZAPI_Channel::QZAPI_Channel()
    : m_pUserTimer(QZ_TIMER_Create(kUserTimerId, OnAPIChannelTimer, this)),
      m_pDetectTimer(QZ_TIMER_Create(kDetectTimerId, OnAPIChannelTimer, this)) {
    Reset();
    for (auto& text : m_szUserStrings)
        text = std::make_unique<char[]>(kUserStringSize); // zeroed: empty
}

// Destroying the timer waits for a callback in progress, so none runs on a
// freed record.
QZAPI_Channel::~QZAPI_Channel() {
    QZ_TIMER_Destroy(m_pDetectTimer);
    QZ_TIMER_Destroy(m_pUserTimer);
}

void QZAPI_Channel::OnAPIChannelTimer(void* context, int32_t id, uint32_t /*tick*/) {
    static_cast<QZAPI_Channel*>(context)->OnTimerExpired(id);
}

void QZAPI_Channel::OnTimerExpired(int32_t id) {
    // Without an environment there is nobody to tell, so the expiry is dropped.
    if (m_pEnv == nullptr)
        return;
    if (id == kDetectTimerId) {
        m_pEnv->OnHumanDetectExpired(*this);
        return;
    }
    if (id != kUserTimerId)
        return;
    // The channel number, not the record: the record may be gone by the
    // time the event is handled.
    TQZEvent event;
    event.code = QZ_ENV_EVENT_TIMER;
    event.id = m_nChannel;
    m_pEnv->PostEvent(event);
}

bool QZAPI_Channel::StartTimer(uint32_t ms) { return QZ_TIMER_Start(m_pUserTimer, ms, 1); }

bool QZAPI_Channel::StopTimer() { return QZ_TIMER_Stop(m_pUserTimer); }

QZAPI_Channel::CallView QZAPI_Channel::ReadCall() const {
    // One lock covers the whole copy, so state, parties and times belong together.
    CMutexLock lock(m_lock);
    CallView view;
    view.state = m_nState;
    view.originate = m_bOriginate != 0;
    view.caller = m_szCaller;
    view.callee = m_szCallee;
    view.startTime = m_tStartTime;
    view.endTime = m_tEndTime;
    return view;
}

int32_t QZAPI_Channel::GetState() const {
    CMutexLock lock(m_lock);
    return m_nState;
}

void QZAPI_Channel::ArmHumanDetect(uint32_t now, uint32_t durationMs) {
    CMutexLock lock(m_lock);
    // Tick and marks are set before the flag, so a thread that sees it armed doesn't find the
    // previous run's values.
    m_nDetectStartTick = now;
    m_voiceMarks = {};
    m_bHumanDetectArmed.store(1);
    QZ_TIMER_Start(m_pDetectTimer, durationMs, 1);
}

bool QZAPI_Channel::DisarmHumanDetect() {
    // The exchange lets one caller see 1 and any later one 0. No m_lock is taken here, so Reset
    // can call this while holding it.
    if (m_bHumanDetectArmed.exchange(0) == 0)
        return false;
    QZ_TIMER_Stop(m_pDetectTimer);
    return true;
}

void QZAPI_Channel::Reset() {
    CMutexLock lock(m_lock);
    m_szCaller[0] = '\0';
    m_szCallee[0] = '\0';
    m_nState = kIdle;
    m_bOriginate = 0;
    m_tStartTime = 0;
    m_tEndTime = 0;
    m_bConnectedOnce = 0;
    // The marks stay: an expiry that won the disarm may still read them.
    // Arming clears them.
    DisarmHumanDetect();
}

bool QZAPI_Channel::Reserve() {
    // Test and change happen in one callback, so two callers can't both reserve the call. m_lock
    // is taken only afterwards, so the two locks aren't nested here.
    const bool reserved = WithChannelCall(m_nChannel, false, [](CQZCallControl& call) {
        if (call.GetStatus() != QZ_CALL_IDLE)
            return false;
        call.SetStatus(QZ_CALL_RESERVED);
        return true;
    });
    if (reserved) {
        CMutexLock lock(m_lock);
        m_nState = kReserved;
    }
    return reserved;
}

bool QZAPI_Channel::Release() {
    const bool released = WithChannelCall(m_nChannel, false, [](CQZCallControl& call) {
        const int32_t status = call.GetStatus();
        // An idle call is left alone and still counts as released, so a second Release also
        // returns true.
        if (status == QZ_CALL_RESERVED)
            call.SetStatus(QZ_CALL_IDLE);
        else if (status != QZ_CALL_IDLE)
            return false;
        return true;
    });
    if (released) {
        CMutexLock lock(m_lock);
        m_nState = kIdle;
    }
    return released;
}

} // namespace QZAPI
