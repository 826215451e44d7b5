#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/GrowthRule.h"
#include "platform/sync.h"

namespace QZAPI {

// FIFO ring of fixed-size items, copied in and out by value, with an optional
// mutex and an optional counting semaphore. A full ring doubles; a push that
// would make the ring reach the byte limit fails and drops the item. Lock
// waits are in ms (-1 no limit, 0 try). Without a mutex its owner keeps it on
// one thread; with one any thread may push and pop.
template <typename T>
class TCQueue {
  public:
    // Capacity 1024, no semaphore.
    explicit TCQueue(bool with_mutex) : TCQueue(1024, with_mutex, false) {}

    TCQueue(int32_t capacity, bool with_mutex, bool with_semaphore,
            size_t byte_limit = QZ_MAX_BLOCK_BYTES)
        : m_nByteLimit(byte_limit) {
        if (with_semaphore)
            m_pSemaphore = std::make_unique<qzplat::Semaphore>(0, INT32_MAX);
        if (with_mutex)
            m_pMutex = std::make_unique<qzplat::TimedMutex>();
        const size_t wanted = static_cast<size_t>(capacity < 1 ? 1 : capacity);
        if (wanted * sizeof(T) < m_nByteLimit) {
            m_pRing = AllocateBlock<T>(wanted);
            if (m_pRing)
                m_nCapacity = wanted;
        }
    }
    TCQueue(const TCQueue&) = delete;
    TCQueue& operator=(const TCQueue&) = delete;

    bool Lock(int32_t wait_ms) { return m_pMutex ? m_pMutex->lock(wait_ms) : true; }
    void Unlock() {
        if (m_pMutex)
            m_pMutex->unlock();
    }

    bool Push(const T* item, int32_t wait_ms) {
        if (!item || !Lock(wait_ms))
            return false;
        bool pushed = false;
        if (m_nCount < m_nCapacity || Grow(m_nCapacity == 0 ? 1 : m_nCapacity * 2)) {
            m_pRing[m_nTail] = *item;
            ++m_nCount;
            m_nTail = (m_nTail + 1) % m_nCapacity;
            pushed = true;
        }
        Unlock();
        return pushed;
    }

    // Push, then (with a semaphore) signal one waiting consumer.
    bool PushAndSignal(const T* item, int32_t wait_ms) {
        if (!Push(item, wait_ms))
            return false;
        return m_pSemaphore ? m_pSemaphore->release(1) : true;
    }

    // Copies the oldest item to out (when out is not null) and removes it.
    bool Pop(T* out, int32_t wait_ms) {
        if (!Lock(wait_ms))
            return false;
        bool popped = false;
        if (m_nCount > 0) {
            if (out)
                *out = m_pRing[m_nHead];
            --m_nCount;
            m_nHead = (m_nHead + 1) % m_nCapacity;
            popped = true;
        }
        Unlock();
        return popped;
    }

    // With a semaphore, first waits up to wait_ms for a signal; then Pop.
    bool PopWait(T* out, int32_t wait_ms) {
        if (m_pSemaphore && !m_pSemaphore->wait(wait_ms))
            return false;
        return Pop(out, wait_ms);
    }

    // Empties the ring; the semaphore count stays as it is.
    void Clear() {
        Lock(qzplat::kWaitForever);
        m_nCount = m_nTail = m_nHead = 0;
        Unlock();
    }

    int32_t GetCount() {
        Lock(qzplat::kWaitForever);
        const auto count = static_cast<int32_t>(m_nCount);
        Unlock();
        return count;
    }

    int32_t GetCapacity() {
        Lock(qzplat::kWaitForever);
        const auto capacity = static_cast<int32_t>(m_nCapacity);
        Unlock();
        return capacity;
    }

    // Unlocked: the caller holds the lock. Unrolls the ring in FIFO order
    // to the start of the block, then grows it; a refused growth leaves the
    // unrolled ring, items and order intact.
    bool Grow(size_t needed) {
        if (needed <= m_nCapacity)
            return true;
        if (m_nCount > 0)
            std::rotate(m_pRing.get(), m_pRing.get() + m_nHead, m_pRing.get() + m_nCapacity);
        m_nHead = 0;
        m_nTail = m_nCount == m_nCapacity ? 0 : m_nCount;
        if (!GrowBlock(m_pRing, m_nCapacity, m_nCount, needed, m_nByteLimit))
            return false;
        m_nTail = m_nCount;
        return true;
    }

  private:
    std::unique_ptr<qzplat::Semaphore> m_pSemaphore;
    std::unique_ptr<qzplat::TimedMutex> m_pMutex;
    std::unique_ptr<T[]> m_pRing;
    size_t m_nCount = 0;
    size_t m_nCapacity = 0;
    size_t m_nTail = 0;
    size_t m_nHead = 0;
    size_t m_nByteLimit;
};

}  // namespace QZAPI
