/*
 * Gathers keys into a digit buffer and decides when a collection is over. OnKeyDown stores a key
 * whether or not a collection is armed; OnKeyUp then tests the stored digits against the limits.
 * Key and time-out endings both pass through FinishLocked, which disarms before it reports, so
 * whichever comes second finds nothing to end.
 */
#include "telephony/CQZDTMFControl.h"

#include <cstring>

#include "base/CTimerThread.h"
#include "base/safe_str.h"
#include "telephony/CQZEventLineWriter.h"

namespace QZAPI {

CQZDTMFControl::CQZDTMFControl() { m_pTimer = QZ_TIMER_Create(0, nullptr, this); }

CQZDTMFControl::~CQZDTMFControl() {
    // Not under the channel mutex: destroying waits for a time-out in flight,
    // which takes that mutex.
    if (m_pTimer != nullptr) QZ_TIMER_Destroy(m_pTimer);
}

void CQZDTMFControl::TimerCallback(void* context, int32_t, uint32_t) {
    static_cast<CQZDTMFControl*>(context)->OnTimeout();
}

bool CQZDTMFControl::StartTimer(int32_t ms) {
    if (m_pTimer == nullptr) return false;
    // The timer was created without a callback, so it must be given one before it starts.
    QZ_TIMER_SetCallback(m_pTimer, &CQZDTMFControl::TimerCallback, this);
    QZ_TIMER_Start(m_pTimer, static_cast<uint32_t>(ms), 1);
    return true;
}

void CQZDTMFControl::StopTimer() {
    if (m_pTimer != nullptr) QZ_TIMER_Stop(m_pTimer);
}

bool CQZDTMFControl::StartReceive(int32_t maxDigits, const char* termDigits, int32_t timeoutMs) {
    {
        CMutexLock lock(GetChannelMutex());
        // A collection still running is replaced without a report: its digits, limits and timer
        // all go.
        std::memset(m_Digits, 0, sizeof m_Digits);
        m_nCount = 0;
        m_nMaxDigits = maxDigits;
        SafeStrCopy(m_TermDigits, sizeof m_TermDigits, termDigits != nullptr ? termDigits : "");
        m_nTimeout = timeoutMs;
        m_bArmed = true;
        StopTimer();
        // With a time-out of 0 or less no timer runs, and only a key or StopReceive ends the
        // collection.
        if (timeoutMs > 0) StartTimer(timeoutMs);
    }
    return OnStart();
}

bool CQZDTMFControl::StopReceive() {
    {
        CMutexLock lock(GetChannelMutex());
        StopTimer();
        m_bArmed = false;
    }
    return OnStop();
}

// No DTMF sender exists yet: the digits are refused, never reported sent.
bool CQZDTMFControl::SendDTMFString(const char*) { return false; }

void CQZDTMFControl::OnKeyDown(int32_t key, uint32_t ticks) {
    CMutexLock lock(GetChannelMutex());
    m_Digits[m_nCount++] = static_cast<char>(key);
    // The 79th key puts the terminator at index 79, the last one. The 80th leaves no room for it,
    // so the buffer is wiped and counting restarts; between calls the count stays within 0 to 79.
    if (m_nCount < kBufferSize) {
        m_Digits[m_nCount] = '\0';
    } else {
        std::memset(m_Digits, 0, sizeof m_Digits);
        m_nCount = 0;
    }
    if (CQZEventLineWriter* w = EventWriter()) w->SendEvent_DTMFKeyDown(GetChannelNumber(), key, ticks);
}

void CQZDTMFControl::OnKeyUp(int32_t key, uint32_t ticks) {
    if (GetOwnerChannel() == nullptr) return;
    CMutexLock lock(GetChannelMutex());
    if (CQZEventLineWriter* w = EventWriter()) w->SendEvent_DTMFKeyUp(GetChannelNumber(), key, ticks);
    if (!m_bArmed) return;
    // Only a real key can terminate: key 0 would match the text's end.
    const bool terminating = key > 0 && key < 256 && std::strchr(m_TermDigits, key) != nullptr;
    // The terminating digit is tested first and stays in the text: with MaxDigits 4 and terminator
    // #, the keys 1, 2, 3, # report "123#" as QZ_DTMF_DONE_TERMDIGIT, not as MAXDIGITS.
    if (terminating) {
        FinishLocked(QZ_DTMF_DONE_TERMDIGIT);
    } else if (m_nMaxDigits > 0 && m_nCount >= m_nMaxDigits) {
        FinishLocked(QZ_DTMF_DONE_MAXDIGITS);
    }
}

void CQZDTMFControl::OnTimeout() {
    CMutexLock lock(GetChannelMutex());
    // A time-out already on its way when a digit ended the collection, or
    // after DisableDTMF, reports nothing.
    if (m_bArmed) FinishLocked(QZ_DTMF_DONE_TIMEOUT);
}

void CQZDTMFControl::FinishLocked(int32_t reason) {
    m_bArmed = false;
    StopTimer();
    // The live buffer is passed, not a copy, and it is not cleared afterwards, so GetDigits still
    // answers the text after the report.
    OnDone(reason, m_Digits);
}

void CQZDTMFControl::OnDone(int32_t reason, const char* digits) {
    if (CQZEventLineWriter* w = EventWriter()) w->SendEvent_DTMFDone(GetChannelNumber(), reason, digits);
}

}  // namespace QZAPI
