#pragma once
#include <cstdint>

#include "base/CBaseThread.h"
#include "base/CTimer.h"

namespace QZAPI {

// The one global timer thread: a time-critical thread that sleeps until its
// next timer is due, or until a timer is started from another thread. Constructing it starts it and makes it the target
// of the QZ_TIMER_ functions; destroying it stops it and clears that. Its
// callbacks run on this thread.
class CTimerThread : public CBaseThread, public CTimer {
  public:
    CTimerThread();
    ~CTimerThread() override;

    // Starts the thread and, when that worked, raises it to time-critical
    // priority (a refusal is logged and the thread goes on).
    bool StartTimerThread();
    // Stops the thread with a 1000 ms wait.
    bool StopTimerThread();

    bool DoUnblockedLoop() override;
};

// The global timer thread while one exists, else null.
CTimerThread* GetTimerThread();

// Timers on the global thread. Each does nothing and answers null or false
// when no timer thread exists; otherwise as the CTimer operation.
qz_timer_entry* QZ_TIMER_Create(int32_t id, QZ_TIMER_CALLBACK callback, void* context);
bool QZ_TIMER_Destroy(qz_timer_entry* entry);
bool QZ_TIMER_Start(qz_timer_entry* entry, uint32_t interval_ms, int32_t count);
bool QZ_TIMER_Stop(qz_timer_entry* entry);
bool QZ_TIMER_SetCallback(qz_timer_entry* entry, QZ_TIMER_CALLBACK callback, void* context);

}  // namespace QZAPI
