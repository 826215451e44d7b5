#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "base/CMutex.h"

namespace QZAPI {

// Called on the processing thread with the entry's context and id and the
// tick of the pass that fired it.
typedef void (*QZ_TIMER_CALLBACK)(void* context, int32_t id, uint32_t tick);

// One timer of a CTimer list. Owners keep the pointer CreateTimer hands out
// and give it back to DestroyTimer; the list owns the entry.
struct qz_timer_entry {
    void* context = nullptr;
    int32_t id = 0;
    uint32_t due = 0;       // next due tick (qzplat::tick_now, wraps every 2^32 ms)
    uint32_t interval = 0;  // period in ms
    int32_t count = 0;      // -1 fires until stopped, 0 stopped, n fires n more times
    QZ_TIMER_CALLBACK callback = nullptr;
};

// A list of timer entries that one thread serves: it calls Process, which
// answers how long the thread may sleep, and sleeps that long or until a
// timer is started from another thread (SetWakeThread names the thread to
// wake). Running entries are kept apart from stopped ones, so a pass costs
// nothing for the stopped. Any thread may create, start, stop and destroy
// entries. Due entries
// are copied under the timer mutex and their callbacks run after it is
// released, so a callback may create, start, stop or destroy timers, its own
// included; callers must not hold a lock that callbacks take while they
// destroy a timer. Entries left at destruction are freed with the list.
class CBaseThread;

class CTimer {
  public:
    // Process's answer when no entry runs: sleep until woken (any negative
    // wait means that to CBaseThread::WaitForTimers).
    static constexpr int32_t kNothingDue = -1;
    // Longer intervals are cut to this; due times are compared as signed
    // differences of ticks.
    static constexpr uint32_t kMaxIntervalMs = 0x7FFFFFFFu;

    CTimer();
    virtual ~CTimer();
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    // Appends a stopped entry; null when memory runs out.
    qz_timer_entry* CreateTimer(void* context, int32_t id, QZ_TIMER_CALLBACK callback);
    // The Set/Destroy/Start/Stop operations act only on entries of this list
    // and answer false, changing nothing, for any other pointer.
    bool SetTimerCallback(qz_timer_entry* entry, QZ_TIMER_CALLBACK callback, void* context);
    // Called from another thread than the processing one, it also waits for
    // a callback stage in progress, so no callback of the entry runs after it.
    bool DestroyTimer(qz_timer_entry* entry);
    // count -1 fires until stopped, n > 0 fires n times; due = now + interval.
    // A repeating timer fires at least 1 ms apart and counts below -1 mean -1,
    // so no interval can make a pass endless.
    bool StartTimer(qz_timer_entry* entry, uint32_t interval_ms, int32_t count);
    // The same, with the first firing first_ms from now (at most the
    // interval) and the later ones interval_ms apart from it.
    bool StartTimer(qz_timer_entry* entry, uint32_t interval_ms, int32_t count, uint32_t first_ms);
    bool StopTimer(qz_timer_entry* entry);

    // Under the timer mutex: queues a copy of an entry that has a callback,
    // its due field holding the firing tick.
    virtual void OnTimerExpired(qz_timer_entry* entry, uint32_t tick);

    // One pass: fires every due entry once per period that fell due, and
    // answers the milliseconds from `now` to the next due entry (0: due
    // already, e.g. started by a callback) or kNothingDue.
    int32_t Process();
    int32_t Process(uint32_t now);
    // Lock-free hint for a thread that serves many lists: false only while
    // no entry runs.
    bool HasRunningTimers() const { return m_nRunning.load(std::memory_order_acquire) > 0; }
    // The thread woken when an entry is started by another thread, unless
    // the entry falls due no earlier than the pass the thread's last
    // Process planned (its answer); null: none. A thread that serves the
    // list so runs Process on it on every pass while it has running timers.
    // A new thread has planned nothing for this list: the next start wakes it.
    void SetWakeThread(CBaseThread* thread);

  protected:
    // Under the timer mutex. The entry's position in the list, or -1.
    ptrdiff_t FindEntry(const qz_timer_entry* entry) const;

  private:
    void Fire(qz_timer_entry& entry, uint32_t tick);
    // Under the timer mutex: drops stopped entries from the running list and
    // answers the wait until the earliest running one.
    int32_t SweepRunning(uint32_t now);
    void RemoveRunning(const qz_timer_entry* entry);
    // Under the timer mutex: notes the pass the processing thread will make
    // after a Process that answered `wait`.
    void PlanPass(uint32_t now, int32_t wait);
    // Under the timer mutex: an entry now falls due at `due`.
    void LowerNextDue(uint32_t due);

    std::vector<std::unique_ptr<qz_timer_entry>> m_entries;
    std::vector<qz_timer_entry*> m_running;  // started entries; stopped ones leave at the next pass
    std::atomic<size_t> m_nRunning{0};
    std::atomic<CBaseThread*> m_pWakeThread{nullptr};
    bool m_bInPass = false;         // under the timer mutex: Process is running
    bool m_bStartedInPass = false;  // an entry was started by that pass's callbacks
    // Under the timer mutex: the tick by which the processing thread passes
    // anyway (its last answer, or a wake since); false: unknown.
    bool m_bPassPlanned = false;
    uint32_t m_nPlannedPass = 0;
    // The earliest due tick of the running entries as of the last full
    // pass, lowered by later starts: until then a pass has nothing to fire
    // and answers without the mutex. Bit 32 set: known.
    std::atomic<uint64_t> m_nextDue{0};
    std::vector<qz_timer_entry> m_expired;
    CMutex m_timerMutex;
    // Held by the processing thread through each callback stage.
    CMutex m_callbackStage;
    std::atomic<std::thread::id> m_processingThread{};
};

}  // namespace QZAPI
