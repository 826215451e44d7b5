/*
 * Runs one timer list on its own thread and lets plain functions reach it through a global
 * pointer. A loop pass fires what is due, then sleeps for the time Process answered. The functions
 * do not keep the object alive, so callers must be done with them before it is destroyed.
 */
#include "base/CTimerThread.h"

#include <atomic>
#include <cerrno>

#include "base/log.h"
#include "platform/tick.h"

namespace QZAPI {
namespace {
constexpr int32_t kStopWaitMs = 1000;

std::atomic<CTimerThread*> g_pTimerThread{nullptr};
}  // namespace

CTimerThread::CTimerThread() {
    SetWakeThread(this);
    g_pTimerThread.store(this, std::memory_order_release);
    StartTimerThread();
}

CTimerThread::~CTimerThread() {
    // This stop waits a bounded time, so Join follows: the list must outlive a callback that is
    // still running.
    StopTimerThread();
    RequestStop();
    Join();
    CTimerThread* self = this;
    // Clears the pointer only if it still names this object; a timer thread constructed later
    // stays registered.
    g_pTimerThread.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

bool CTimerThread::StartTimerThread() {
    if (!Start(true))
        return false;
    if (!SetPriority(QZ_THREAD_PRIORITY_TIME_CRITICAL))
        WriteLog(QZ_LOG_ERROR,
                 "Cannot set timer thread to priority THREAD_PRIORITY_TIME_CRITICAL. error %d",
                 errno);
    return true;
}

bool CTimerThread::StopTimerThread() { return Stop(kStopWaitMs); }

bool CTimerThread::DoUnblockedLoop() {
    const uint32_t now = qzplat::tick_now();
    // Both calls take the same tick because the answer counts from it: 50 at tick 1000 means due
    // at 1050, even if callbacks took 20 ms.
    WaitForTimers(now, Process(now));
    return true;
}

CTimerThread* GetTimerThread() { return g_pTimerThread.load(std::memory_order_acquire); }

qz_timer_entry* QZ_TIMER_Create(int32_t id, QZ_TIMER_CALLBACK callback, void* context) {
    CTimerThread* thread = GetTimerThread();
    return thread ? thread->CreateTimer(context, id, callback) : nullptr;
}

bool QZ_TIMER_Destroy(qz_timer_entry* entry) {
    CTimerThread* thread = GetTimerThread();
    return thread && thread->DestroyTimer(entry);
}

bool QZ_TIMER_Start(qz_timer_entry* entry, uint32_t interval_ms, int32_t count) {
    CTimerThread* thread = GetTimerThread();
    return thread && thread->StartTimer(entry, interval_ms, count);
}

bool QZ_TIMER_Stop(qz_timer_entry* entry) {
    CTimerThread* thread = GetTimerThread();
    return thread && thread->StopTimer(entry);
}

bool QZ_TIMER_SetCallback(qz_timer_entry* entry, QZ_TIMER_CALLBACK callback, void* context) {
    CTimerThread* thread = GetTimerThread();
    return thread && thread->SetTimerCallback(entry, callback, context);
}

}  // namespace QZAPI
