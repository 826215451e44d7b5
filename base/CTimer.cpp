#include "base/CTimer.h"

#include <algorithm>
#include <new>

#include "base/CBaseThread.h"
#include "platform/tick.h"

namespace QZAPI {

CTimer::CTimer() = default;

CTimer::~CTimer() = default;

ptrdiff_t CTimer::FindEntry(const qz_timer_entry* entry) const {
    if (!entry)
        return -1;
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [entry](const auto& owned) { return owned.get() == entry; });
    return it == m_entries.end() ? -1 : it - m_entries.begin();
}

qz_timer_entry* CTimer::CreateTimer(void* context, int32_t id, QZ_TIMER_CALLBACK callback) {
    std::unique_ptr<qz_timer_entry> entry(new (std::nothrow) qz_timer_entry);
    if (!entry)
        return nullptr;
    entry->context = context;
    entry->id = id;
    entry->callback = callback;
    CMutexLock lock(m_timerMutex);
    try {
        m_entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_entries.back().get();
}

bool CTimer::SetTimerCallback(qz_timer_entry* entry, QZ_TIMER_CALLBACK callback, void* context) {
    CMutexLock lock(m_timerMutex);
    if (FindEntry(entry) < 0)
        return false;
    entry->callback = callback;
    entry->context = context;
    return true;
}

bool CTimer::DestroyTimer(qz_timer_entry* entry) {
    {
        CMutexLock lock(m_timerMutex);
        const ptrdiff_t at = FindEntry(entry);
        if (at < 0)
            return false;
        RemoveRunning(entry);
        m_bPassPlanned = false;
        m_nextDue.store(0, std::memory_order_release);
        m_entries.erase(m_entries.begin() + at);
    }
    // The entry is out of the list, so no later stage fires it; wait out a
    // stage that may still hold a copy (skipped on the processing thread,
    // where the stage is this very call's caller).
    if (m_processingThread.load(std::memory_order_acquire) != std::this_thread::get_id()) {
        CMutexLock stage(m_callbackStage);
    }
    return true;
}

bool CTimer::StartTimer(qz_timer_entry* entry, uint32_t interval_ms, int32_t count) {
    return StartTimer(entry, interval_ms, count, interval_ms);
}

bool CTimer::StartTimer(qz_timer_entry* entry, uint32_t interval_ms, int32_t count,
                        uint32_t first_ms) {
    if (count < -1)
        count = -1;
    if (interval_ms == 0 && count != 1 && count != 0)
        interval_ms = 1;
    if (interval_ms > kMaxIntervalMs)
        interval_ms = kMaxIntervalMs;
    first_ms = std::min(first_ms, interval_ms);
    CMutexLock lock(m_timerMutex);
    if (FindEntry(entry) < 0)
        return false;
    const bool was_running = entry->count != 0;
    entry->interval = interval_ms;
    entry->count = count;
    entry->due = qzplat::tick_now() + first_ms;
    if (count == 0)
        return true;
    LowerNextDue(entry->due);
    // A stopped entry may still sit in the running list until the next pass.
    if (!was_running && std::find(m_running.begin(), m_running.end(), entry) == m_running.end()) {
        try {
            m_running.push_back(entry);
        } catch (const std::bad_alloc&) {
            entry->count = 0;
            return false;
        }
        m_nRunning.store(m_running.size(), std::memory_order_release);
    }
    if (m_bInPass && m_processingThread.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        m_bStartedInPass = true;  // the pass in progress answers for it
    } else if (!m_bPassPlanned || qzplat::tick_before(entry->due, m_nPlannedPass)) {
        // The serving thread would pass too late for this entry (a later one
        // waits for the pass already planned: no wake, no hand-over of the CPU).
        if (CBaseThread* thread = m_pWakeThread.load(std::memory_order_acquire)) {
            thread->WakeThreadBy(entry->due);
            m_bPassPlanned = true;
            m_nPlannedPass = entry->due;
        }
    }
    return true;
}

void CTimer::RemoveRunning(const qz_timer_entry* entry) {
    const auto it = std::find(m_running.begin(), m_running.end(), entry);
    if (it == m_running.end())
        return;
    m_running.erase(it);
    m_nRunning.store(m_running.size(), std::memory_order_release);
}

int32_t CTimer::SweepRunning(uint32_t now) {
    std::erase_if(m_running, [](const qz_timer_entry* entry) { return entry->count == 0; });
    m_nRunning.store(m_running.size(), std::memory_order_release);
    int32_t wait = kNothingDue;
    for (const qz_timer_entry* entry : m_running) {
        const int32_t ahead = static_cast<int32_t>(entry->due - now);
        const int32_t until = ahead < 0 ? 0 : ahead;
        if (wait == kNothingDue || until < wait)
            wait = until;
    }
    return wait;
}

bool CTimer::StopTimer(qz_timer_entry* entry) {
    CMutexLock lock(m_timerMutex);
    if (FindEntry(entry) < 0)
        return false;
    entry->count = 0;
    m_bPassPlanned = false;  // the thread may now skip this list
    m_nextDue.store(0, std::memory_order_release);  // and the next pass sweeps it out
    return true;
}

void CTimer::OnTimerExpired(qz_timer_entry* entry, uint32_t tick) {
    if (!entry->callback)
        return;
    qz_timer_entry copy = *entry;
    copy.due = tick;
    try {
        m_expired.push_back(copy);
    } catch (const std::bad_alloc&) {
        // This firing is lost; the entry still advances.
    }
}

void CTimer::Fire(qz_timer_entry& entry, uint32_t tick) {
    if (entry.count == -1 || entry.count > 0) {
        OnTimerExpired(&entry, tick);
        entry.due += entry.interval;
    }
    if (entry.count > 0)
        --entry.count;
}

int32_t CTimer::Process() { return Process(qzplat::tick_now()); }

void CTimer::SetWakeThread(CBaseThread* thread) {
    if (m_pWakeThread.load(std::memory_order_acquire) == thread)
        return;  // set again on every pass by some owners
    CMutexLock lock(m_timerMutex);
    m_pWakeThread.store(thread, std::memory_order_release);
    m_bPassPlanned = false;
}

namespace {
constexpr uint64_t kNextDueKnown = uint64_t{1} << 32;
}  // namespace

void CTimer::PlanPass(uint32_t now, int32_t wait) {
    m_bPassPlanned = wait >= 0;
    m_nPlannedPass = now + static_cast<uint32_t>(wait >= 0 ? wait : 0);
    m_nextDue.store(wait >= 0 ? kNextDueKnown | m_nPlannedPass : 0, std::memory_order_release);
}

void CTimer::LowerNextDue(uint32_t due) {
    const uint64_t known = m_nextDue.load(std::memory_order_relaxed);
    if ((known & kNextDueKnown) == 0)
        return;  // the next pass is a full one anyway
    if (qzplat::tick_before(due, static_cast<uint32_t>(known)))
        m_nextDue.store(kNextDueKnown | due, std::memory_order_release);
}

int32_t CTimer::Process(uint32_t now) {
    m_processingThread.store(std::this_thread::get_id(), std::memory_order_release);
    if (!HasRunningTimers())
        return kNothingDue;  // a start from another thread wakes the caller
    // Most passes of a thread that serves many lists find nothing due here:
    // they answer from the last pass's plan without taking the mutex.
    const uint64_t nextDue = m_nextDue.load(std::memory_order_acquire);
    if ((nextDue & kNextDueKnown) != 0 && qzplat::tick_before(now, static_cast<uint32_t>(nextDue)))
        return static_cast<int32_t>(static_cast<uint32_t>(nextDue) - now);
    m_expired.clear();
    int32_t wait = kNothingDue;
    {
        CMutexLock lock(m_timerMutex);
        m_bInPass = true;
        m_bStartedInPass = false;
        // Index loop: an OnTimerExpired override may start entries. Due
        // times are compared as signed tick differences, so the 32-bit wrap
        // needs no special case however long the list slept.
        for (size_t i = 0; i < m_running.size(); ++i) {
            qz_timer_entry& entry = *m_running[i];
            while (entry.count != 0 && !qzplat::tick_before(now, entry.due))
                Fire(entry, now);
        }
        wait = SweepRunning(now);
        PlanPass(now, wait);
        if (m_expired.empty()) {
            m_bInPass = false;
            return wait;
        }
        // Taken before the timer mutex is let go, so a DestroyTimer that
        // follows cannot slip in ahead of this stage.
        m_callbackStage.Lock();
    }
    for (const qz_timer_entry& copy : m_expired)
        if (copy.callback)
            copy.callback(copy.context, copy.id, now);
    m_expired.clear();
    m_callbackStage.Unlock();
    {
        // Callbacks may have started, stopped or re-armed entries.
        CMutexLock lock(m_timerMutex);
        if (m_bStartedInPass) {
            wait = SweepRunning(now);
            PlanPass(now, wait);
        }
        m_bInPass = false;
    }
    return wait;
}

}  // namespace QZAPI
