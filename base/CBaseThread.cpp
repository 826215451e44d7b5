#include "base/CBaseThread.h"

#include <ctime>

#include "platform/priority.h"
#include "platform/random.h"
#include "platform/sleep.h"
#include "platform/tick.h"

namespace QZAPI {
namespace {
constexpr int32_t kRecreateStopWaitMs = 200;
constexpr uint32_t kDefaultLoopSleepMs = 1000;
}  // namespace

CBaseThread::CBaseThread() = default;

CBaseThread::~CBaseThread() {
    // Safety net for owners whose timed Stop failed: the routine must end
    // before the object goes away.
    m_stop.request();
    m_thread.join();
}

bool CBaseThread::Start(bool run) { return Create(run); }

bool CBaseThread::Stop(int32_t wait_ms) {
    // A loop that ended by itself is released, but Stop still reports false.
    const bool ended_before = GetState() == STATE_STOPPED;
    RequestStop();
    if (m_thread.is_current())
        return true;  // ended by its own loop; joined when the object goes
    if (ended_before) {
        m_thread.join();
        return false;
    }
    if (!WaitForThread(wait_ms))
        return false;
    m_thread.join();
    return true;
}

void CBaseThread::SleepUnlessStopped(uint32_t ms) { m_stop.sleep_for(ms); }

void CBaseThread::WakeThread() { m_stop.wake(); }

void CBaseThread::WakeThreadBy(uint32_t /*due*/) { WakeThread(); }

bool CBaseThread::WaitForWork(int32_t wait_ms) { return m_stop.wait_for(wait_ms); }

bool CBaseThread::WaitForWorkUntilTick(uint32_t due) {
    return m_stop.wait_until(qzplat::tick_time_point(due));
}

void CBaseThread::WaitForTimers(uint32_t now, int32_t wait_ms) {
    if (wait_ms < 0)
        WaitForWork(qzplat::kWaitForever);
    else if (wait_ms > 0)
        WaitForWorkUntilTick(now + static_cast<uint32_t>(wait_ms));
}

bool CBaseThread::Create(bool run) {
    if (m_thread.exists()) {
        // A thread that ended by itself is released by Stop even though
        // Stop reports false; one that is still running blocks the new one.
        if (m_thread.is_current())
            return false;
        if (!Stop(kRecreateStopWaitMs) && m_thread.exists())
            return false;
    }
    // State 1 before the thread exists, so its own state 2 cannot be overwritten.
    const int32_t previous = GetState();
    SetState(STATE_CREATED);
    if (!m_thread.start([this] { ThreadStartRoutine(this); }, run)) {
        SetState(previous);
        return false;
    }
    return true;
}

void CBaseThread::RequestStop() {
    {
        // Only a thread that exists and has not ended is "stopping"; an
        // ended or never started object keeps its state, so IsActive stays
        // true to what runs.
        CMutexLock lock(m_stateMutex);
        const int32_t state = GetState();
        if (state != STATE_NONE && state != STATE_STOPPED)
            m_nState.store(STATE_STOPPING, std::memory_order_release);
    }
    m_stop.request();
}

bool CBaseThread::SetPriority(int priority) {
    if (!m_thread.exists())
        return false;
    const auto level = priority >= QZ_THREAD_PRIORITY_TIME_CRITICAL
                           ? qzplat::ThreadPriority::TimeCritical
                           : qzplat::ThreadPriority::Normal;
    return qzplat::set_thread_priority(m_thread.native_handle(), level);
}

void CBaseThread::OnThreadExit() {}

void CBaseThread::OnThreadStart() {}

bool CBaseThread::DoUnblockedLoop() {
    SleepUnlessStopped(kDefaultLoopSleepMs);
    return true;
}

void CBaseThread::InitThread() {
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
    qzplat::random_seed(address + static_cast<uint32_t>(time(nullptr)));
    SetState(STATE_RUNNING);
}

int32_t CBaseThread::Run() {
    OnThreadStart();
    while (!m_stop.requested()) {
        if (!DoUnblockedLoop())
            break;
    }
    OnThreadExit();
    return m_nExitCode;
}

void CBaseThread::EndThread() { SetState(STATE_STOPPED); }

void CBaseThread::SetState(int32_t state) {
    CMutexLock lock(m_stateMutex);
    m_nState.store(state, std::memory_order_release);
}

bool CBaseThread::IsActive() const {
    const int32_t state = GetState();
    return state != STATE_NONE && state != STATE_STOPPED;
}

uint32_t CBaseThread::GetThreadId() const { return m_thread.os_id(); }

bool CBaseThread::WaitUntillStop(int32_t wait_ms) {
    // The state is not consulted: a loop that ends while its owner stops it
    // has stopped, whichever comes first.
    return m_thread.wait_for_end(wait_ms) == qzplat::Thread::WaitResult::Ended;
}

bool CBaseThread::WaitForThread(int32_t wait_ms) {
    if (m_thread.is_current())
        return true;
    return WaitUntillStop(wait_ms);
}

bool CBaseThread::StopAndWait(int32_t wait_ms) {
    const bool ended_before = GetState() == STATE_STOPPED;
    RequestStop();
    return !ended_before && WaitForThread(wait_ms);
}

void CBaseThread::Join() { m_thread.join(); }

bool CBaseThread::Resume() {
    if (!m_thread.exists())
        return false;
    if (!m_thread.gate_is_open()) {
        // Before the gate opens, so the thread's own later states win.
        SetState(STATE_RUNNING);
        m_thread.open_gate();
    }
    return true;
}

bool CBaseThread::Suspend() { return false; }

bool CBaseThread::Terminate(int32_t exit_code) {
    m_nExitCode = exit_code;
    return false;
}

void CBaseThread::SleepMs(uint32_t ms) { qzplat::sleep_ms(ms); }

void CBaseThread::ThreadStartRoutine(CBaseThread* thread) {
    thread->InitThread();
    thread->m_nExitCode = thread->Run();
    thread->EndThread();
}

}  // namespace QZAPI
