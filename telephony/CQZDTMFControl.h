#pragma once
// Digit collection of one channel: keys arrive from the DSP (in-band), the
// RTP path (RFC 2833) or SIP INFO; a collection started by StartReceive
// ends once, by a terminating digit, by MaxDigits, or by its single
// time-out, which runs from the start (digits do not restart it). Every
// operation runs under the channel mutex; the time-out fires on the global
// timer thread.
#include <cstdint>

#include "telephony/CQZAppControl.h"

namespace QZAPI {

struct qz_timer_entry;

enum QZDTMFDoneReason : int32_t {
    QZ_DTMF_DONE_TIMEOUT = 0,
    QZ_DTMF_DONE_MAXDIGITS = 1,
    QZ_DTMF_DONE_TERMDIGIT = 2,
};

class CQZDTMFControl : public CQZAppControl {
public:
    static constexpr int kBufferSize = 80;

    CQZDTMFControl();
    ~CQZDTMFControl() override;

    virtual void OnTimeout();
    virtual bool StartTimer(int32_t ms);
    virtual void StopTimer();
    // Clears the digits and arms a collection; a time-out above 0 starts
    // the timer. Returns OnStart.
    virtual bool StartReceive(int32_t maxDigits, const char* termDigits, int32_t timeoutMs);
    // Disarms the collection without a report. Returns OnStop.
    virtual bool StopReceive();
    // Sending belongs to subclasses; the base sends nothing and fails.
    virtual bool SendDTMFString(const char* digits);
    virtual void OnKeyDown(int32_t key, uint32_t ticks);
    virtual void OnKeyUp(int32_t key, uint32_t ticks);
    // Reports the end of a collection ("DTMFDone").
    virtual void OnDone(int32_t reason, const char* digits);
    virtual bool OnStart() { return true; }
    virtual bool OnStop() { return true; }

    const char* GetDigits() const { return m_Digits; }
    int32_t GetDigitCount() const { return m_nCount; }
    bool IsArmed() const { return m_bArmed; }

protected:
    // Drops MaxDigits and the terminating digits of the running collection.
    // Must be locked.
    void ClearLimits() {
        m_nMaxDigits = 0;
        m_TermDigits[0] = '\0';
    }

private:
    static void TimerCallback(void* context, int32_t id, uint32_t tick);
    // Ends an armed collection once. Must be locked.
    void FinishLocked(int32_t reason);

    char m_Digits[kBufferSize] = {};
    int32_t m_nCount = 0;
    int32_t m_nMaxDigits = 0;
    char m_TermDigits[kBufferSize] = {};
    int32_t m_nTimeout = 0;
    bool m_bArmed = false;
    qz_timer_entry* m_pTimer = nullptr;
};

}  // namespace QZAPI
