/*
 * Passes records between threads in two separate steps: the deque and its counters change under
 * the mutex, while waking the consumer goes through an atomic word once the lock is let go. Push
 * adds at the tail, then wakes the consumer or leaves an owed wake to the live holds. Pop takes
 * from the head and PushFront gives a record back there, which keeps the order. Every change of
 * the deque also updates m_queued, which Pop reads first.
 */
#include "sipstack/SipCmdQueue.h"

#include "base/CBaseThread.h"
#include "base/log.h"
#include "sipstack/sip_clock.h"

namespace QZSIPAPI {

SipCmdQueue::SipCmdQueue(const char* name, size_t maxRecords, size_t maxBytes)
    : m_name(name), m_maxRecords(maxRecords), m_maxBytes(maxBytes) {}

bool SipCmdQueue::Push(sip_cmd&& record) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Reaching the byte bound exactly is allowed: with 900 of 1000 bytes held, a record of 100
        // goes in and one of 101 is dropped.
        if (m_records.size() >= m_maxRecords || m_bytes + record.length > m_maxBytes) {
            NoteDrop();
            return false;
        }
        m_bytes += record.length;
        m_records.push_back(std::move(record));
        m_queued.store(m_records.size(), std::memory_order_release);
    }
    // The record is in: wake now, or leave the wake to the last hold.
    uint32_t state = m_wakeState.load(std::memory_order_acquire);
    while (true) {
        if ((state & ~kWakeOwed) == 0) {
            WakeConsumer();
            return true;
        }
        // Once the bit is set, a later push has nothing to add. A failed exchange reloads the
        // state, so if the last hold ended meanwhile, the next round sees 0 and wakes from here.
        if ((state & kWakeOwed) != 0 ||
            m_wakeState.compare_exchange_weak(state, state | kWakeOwed, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
            return true;
    }
}

void SipCmdQueue::WakeConsumer() {
    if (QZAPI::CBaseThread* consumer = m_pConsumer.load(std::memory_order_acquire))
        consumer->WakeThread();
}

SipCmdQueue::WakeHold::WakeHold(SipCmdQueue* queue) : m_pQueue(queue) {
    if (m_pQueue != nullptr) m_pQueue->m_wakeState.fetch_add(1, std::memory_order_acq_rel);
}

SipCmdQueue::WakeHold::~WakeHold() {
    if (m_pQueue == nullptr) return;
    std::atomic<uint32_t>& wakeState = m_pQueue->m_wakeState;
    uint32_t state = wakeState.load(std::memory_order_acquire);
    uint32_t next = 0;
    do {
        next = state - 1;
        // Two holds with a wake owed go from 0x80000002 to 0x80000001 and keep the bit; the last
        // one would reach 0x80000000, stores 0 instead and wakes below.
        if ((next & ~kWakeOwed) == 0) next = 0;  // the last hold takes the owed wake
    } while (!wakeState.compare_exchange_weak(state, next, std::memory_order_acq_rel,
                                              std::memory_order_acquire));
    if ((state & kWakeOwed) != 0 && next == 0) m_pQueue->WakeConsumer();
}

void SipCmdQueue::PushFront(sip_cmd&& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // This may pass the byte bound; Push then refuses records until enough has been taken. No wake
    // is given here.
    m_bytes += record.length;
    m_records.push_front(std::move(record));
    m_queued.store(m_records.size(), std::memory_order_release);
}

bool SipCmdQueue::Pop(sip_cmd& out, bool wait) {
    if (m_queued.load(std::memory_order_acquire) == 0) return false;
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    if (wait) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return false;
    }
    // The count was read without the lock, so another taker or Clear may have emptied the deque
    // since.
    if (m_records.empty()) return false;
    out = std::move(m_records.front());
    m_records.pop_front();
    m_queued.store(m_records.size(), std::memory_order_release);
    m_bytes -= out.length;
    return true;
}

void SipCmdQueue::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
    m_queued.store(0, std::memory_order_release);
    m_bytes = 0;
}

size_t SipCmdQueue::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}

size_t SipCmdQueue::Bytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

uint64_t SipCmdQueue::Dropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

// Must be called under the queue's lock. The log is a leaf of its own.
void SipCmdQueue::NoteDrop() {
    ++m_dropped;
    ++m_droppedSinceLog;
    const int64_t now = SipMonotonicSeconds();
    // Further drops in the same second only add up; the first drop in another second reports them
    // together.
    if (now == m_lastDropLogSecond) return;
    m_lastDropLogSecond = now;
    QZAPI::WriteLog(2, "SIP %s queue full (%zu records, %zu bytes): %llu datagrams dropped",
                    m_name, m_records.size(), m_bytes,
                    static_cast<unsigned long long>(m_droppedSinceLog));
    m_droppedSinceLog = 0;
}

}  // namespace QZSIPAPI
