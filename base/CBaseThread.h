#pragma once
#include <atomic>
#include <cstdint>

#include "base/CMutex.h"
#include "platform/stop_signal.h"
#include "platform/thread.h"

namespace QZAPI {

// Thread priorities passed to CBaseThread::SetPriority.
inline constexpr int QZ_THREAD_PRIORITY_NORMAL = 0;
inline constexpr int QZ_THREAD_PRIORITY_TIME_CRITICAL = 15;

// Base of every worker thread. A subclass overrides DoUnblockedLoop, which
// runs again and again on the created thread until it returns false or a stop
// is requested. The stop flag is never cleared, so an object runs its loop
// once in its life: to run again, delete it and construct a new one.
//
// Start, Stop, RequestStop and the state queries are for owner threads; the
// hooks and DoUnblockedLoop run on the created thread. Deleting the object
// waits for the thread's routine to end, also after a timed Stop that failed:
// every subclass destructor begins with RequestStop() and Join(), so the loop
// ends before the subclass's members go away (the base destructor does the
// same as a last safety net). Never delete the object from its own loop.
class CBaseThread {
  public:
    enum State : int32_t {
        STATE_NONE = 0,
        STATE_CREATED = 1,
        STATE_RUNNING = 2,
        STATE_SUSPENDED = 3,
        STATE_STOPPING = 4,
        STATE_STOPPED = 5,
    };

    CBaseThread();
    virtual ~CBaseThread();
    CBaseThread(const CBaseThread&) = delete;
    CBaseThread& operator=(const CBaseThread&) = delete;

    // Create(run); true when a thread was created.
    virtual bool Start(bool run);
    // Requests the stop and waits up to wait_ms (-1 no limit) for the end.
    // True when the thread ended (or when called on the thread itself);
    // false at once when the loop had already ended by itself (the thread
    // is released all the same, so the object can be started again).
    virtual bool Stop(int32_t wait_ms);
    // Sleeps ms, cut short at once by a stop request.
    virtual void SleepUnlessStopped(uint32_t ms);
    // Hands the thread work from anywhere: its current or next WaitForWork
    // returns at once. Threads that wait elsewhere (a poll) override it.
    virtual void WakeThread();
    // Wakes it for a timer of a list it serves that falls due at tick `due`;
    // a thread that passes by then anyway may let it sleep.
    virtual void WakeThreadBy(uint32_t due);
    // On the thread: sleeps until woken, stopped or wait_ms passed (negative:
    // no limit). True when a stop was requested.
    bool WaitForWork(int32_t wait_ms);
    // The same with the due tick of the next timer as the limit.
    bool WaitForWorkUntilTick(uint32_t due);
    // Sleeps as a timer pass at tick `now` answered: until woken for a
    // negative wait (nothing due), not at all for 0, else until the tick
    // now + wait_ms.
    void WaitForTimers(uint32_t now, int32_t wait_ms);
    // Creates the thread, running at once or held until Resume. Refuses
    // while an earlier thread of this object cannot be stopped.
    virtual bool Create(bool run);
    virtual void RequestStop();
    // QZ_THREAD_PRIORITY_*; false when there is no thread or the system
    // refuses (errno tells why).
    virtual bool SetPriority(int priority);
    virtual void OnThreadExit();
    virtual void OnThreadStart();
    // One pass of the loop; false ends the thread.
    virtual bool DoUnblockedLoop();
    virtual void InitThread();
    virtual int32_t Run();
    virtual void EndThread();

    void SetState(int32_t state);
    int32_t GetState() const { return m_nState.load(std::memory_order_acquire); }
    bool IsActive() const;
    bool IsStopRequested() const { return m_stop.requested(); }
    // Kernel id of the thread, 0 while none.
    uint32_t GetThreadId() const;

    // False at once without a thread; else waits up to wait_ms for the end.
    bool WaitUntillStop(int32_t wait_ms);
    // True at once on the thread itself; else WaitUntillStop.
    bool WaitForThread(int32_t wait_ms);
    // RequestStop and WaitForThread; the thread is not released. False at
    // once, as Stop, when the loop had already ended by itself.
    bool StopAndWait(int32_t wait_ms);
    // Waits without limit for the routine to end and releases the thread.
    void Join();

    bool Resume();
    // Not offered on this platform: always false.
    bool Suspend();
    bool Terminate(int32_t exit_code);

    static void SleepMs(uint32_t ms);

  private:
    static void ThreadStartRoutine(CBaseThread* thread);

    qzplat::Thread m_thread;
    std::atomic<int32_t> m_nState{STATE_NONE};
    CMutex m_stateMutex;
    int32_t m_nExitCode = 0;
    qzplat::StopSignal m_stop;
};

}  // namespace QZAPI
