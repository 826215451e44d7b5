#include "base/CTimer.h"

#include <algorithm>
#include <new>

#include "platform/tick.h"

namespace QZAPI {

CTimer::CTimer() : m_nLastTick(qzplat::tick_now()) {}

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
    if (count < -1)
        count = -1;
    if (interval_ms == 0 && count != 1 && count != 0)
        interval_ms = 1;
    CMutexLock lock(m_timerMutex);
    if (FindEntry(entry) < 0)
        return false;
    entry->interval = interval_ms;
    entry->count = count;
    entry->due = qzplat::tick_now() + interval_ms;
    return true;
}

bool CTimer::StopTimer(qz_timer_entry* entry) {
    CMutexLock lock(m_timerMutex);
    if (FindEntry(entry) < 0)
        return false;
    entry->count = 0;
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

void CTimer::Process() {
    m_processingThread.store(std::this_thread::get_id(), std::memory_order_release);
    m_expired.clear();
    const uint32_t now = qzplat::tick_now();
    {
        CMutexLock lock(m_timerMutex);
        if (m_entries.empty())
            return;
        const uint32_t last = m_nLastTick;
        // Index loop: an OnTimerExpired override may create entries.
        for (size_t i = 0; i < m_entries.size(); ++i) {
            qz_timer_entry& entry = *m_entries[i];
            if (entry.count == 0)
                continue;
            if (now < last) {
                // The tick wrapped since the last pass: catch up the periods
                // that fell due before the wrap, until due wraps as well.
                while (entry.count != 0 && entry.due >= last)
                    Fire(entry, now);
            }
            // due lies beyond the coming wrap. Also when no millisecond passed
            // since the last pass (a list served without sleeps): a due time
            // below last is never overdue outside a wrapped pass.
            if (now >= last && entry.due < last)
                continue;
            if (entry.due <= now) {
                // Every period up to now. Outside a wrapped pass, due falling
                // below last means it wrapped ahead and the entry waits; in a
                // wrapped pass due already lies after the wrap, and stopping
                // at last there would leave overdue periods behind, to be
                // skipped as "beyond the coming wrap" by the next pass.
                Fire(entry, now);
                while (entry.count != 0 && (now < last || entry.due >= last) && entry.due <= now)
                    Fire(entry, now);
            }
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
    m_nLastTick = now;
}

}  // namespace QZAPI
