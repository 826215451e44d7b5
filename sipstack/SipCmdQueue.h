#pragma once
// FIFO of sip_cmd records shared by the transport thread and the threads of
// the stack, with a bound on the records and on the bytes they hold.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "sipstack/sip_cmd.h"

namespace QZAPI {
class CBaseThread;
}

namespace QZSIPAPI {

// A leaf lock: nothing else is taken while it is held. A full queue drops
// the record and counts it; the drops are logged at most once a second.
class SipCmdQueue {
public:
    SipCmdQueue(const char* name, size_t maxRecords, size_t maxBytes);
    SipCmdQueue(const SipCmdQueue&) = delete;
    SipCmdQueue& operator=(const SipCmdQueue&) = delete;

    // False when the queue is full (the record is dropped).
    bool Push(sip_cmd&& record);
    // Puts a record back at the head, e.g. one the socket could not take
    // yet; never refused, so nothing already accepted is lost.
    void PushFront(sip_cmd&& record);
    // With `wait` false only tries the lock (a busy lock reads as empty).
    bool Pop(sip_cmd& out, bool wait = true);
    void Clear();
    // The thread that takes the records: each accepted Push wakes it, after
    // the lock is let go. Null: none.
    void SetConsumer(QZAPI::CBaseThread* thread) { m_pConsumer.store(thread, std::memory_order_release); }

    // While one lives, pushes do not wake the consumer; the last to end
    // wakes it once if anything came meanwhile. A thread that queues several
    // records in one go (the answers to one request) so wakes the transport
    // once instead of once a record: each wake can hand the CPU to it.
    class WakeHold {
    public:
        explicit WakeHold(SipCmdQueue* queue);
        ~WakeHold();
        WakeHold(const WakeHold&) = delete;
        WakeHold& operator=(const WakeHold&) = delete;

    private:
        SipCmdQueue* m_pQueue;
    };

    size_t Count() const;
    size_t Bytes() const;
    uint64_t Dropped() const;

private:
    void NoteDrop();
    void WakeConsumer();

    const char* m_name;
    const size_t m_maxRecords;
    const size_t m_maxBytes;
    mutable std::mutex m_mutex;
    std::deque<sip_cmd> m_records;
    // The record count, changed under m_mutex: a Pop of an empty queue (the
    // taking thread asks once per event) answers without the lock. A record
    // pushed meanwhile wakes the consumer after it is in.
    std::atomic<size_t> m_queued{0};
    size_t m_bytes = 0;
    uint64_t m_dropped = 0;
    uint64_t m_droppedSinceLog = 0;
    int64_t m_lastDropLogSecond = -1;
    // The live holds, with kWakeOwed set once a push came during one. One
    // word changed by compare-and-swap, so a hold (taken every server pass)
    // costs no lock, and a push and the last hold to end never both miss
    // the wake.
    static constexpr uint32_t kWakeOwed = 1u << 31;
    std::atomic<uint32_t> m_wakeState{0};
    std::atomic<QZAPI::CBaseThread*> m_pConsumer{nullptr};
};

}  // namespace QZSIPAPI
