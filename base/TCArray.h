#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/GrowthRule.h"
#include "platform/sync.h"

namespace QZAPI {

// Growable array of records with its own mutex. Records are real C++ objects:
// the block holds capacity default-constructed records, Add copies into the
// next one, and the block destroys them all. A pointer from GetAt stays
// valid until the array grows or is destroyed. Any thread may use it; an
// owner that walks it takes Lock() around the walk.
template <typename T>
class TCArray {
  public:
    // A negative capacity means 1024.
    explicit TCArray(int32_t capacity = 1024, size_t byte_limit = QZ_MAX_BLOCK_BYTES)
        : m_nByteLimit(byte_limit) {
        const size_t wanted = static_cast<size_t>(capacity < 0 ? 1024 : capacity);
        if (wanted > 0 && wanted * sizeof(T) < m_nByteLimit) {
            m_pBlock = AllocateBlock<T>(wanted);
            if (m_pBlock)
                m_nCapacity = wanted;
        }
    }
    TCArray(const TCArray&) = delete;
    TCArray& operator=(const TCArray&) = delete;

    bool Lock(int32_t wait_ms) { return m_mutex.lock(wait_ms); }
    void Unlock() { m_mutex.unlock(); }

    int32_t GetCount() {
        Guard guard(m_mutex);
        return static_cast<int32_t>(m_nCount);
    }

    // Pointer to the record at index, null out of range.
    T* GetAt(int32_t index) {
        Guard guard(m_mutex);
        if (index < 0 || static_cast<size_t>(index) >= m_nCount)
            return nullptr;
        return &m_pBlock[static_cast<size_t>(index)];
    }

    // Copies the record in; its index, or -1 when the array cannot grow.
    int32_t Add(const T& record) {
        Guard guard(m_mutex);
        if (!Grow(static_cast<int32_t>(m_nCount + 1)))
            return -1;
        m_pBlock[m_nCount] = record;
        return static_cast<int32_t>(m_nCount++);
    }

    // Sets the count to 0; the records stay constructed in the block.
    void Clear() {
        Guard guard(m_mutex);
        m_nCount = 0;
    }

    // Unlocked: the caller holds Lock() when others share the array.
    bool Grow(int32_t needed) {
        return needed >= 0 &&
               GrowBlock(m_pBlock, m_nCapacity, m_nCount, static_cast<size_t>(needed), m_nByteLimit);
    }

  private:
    struct Guard {
        explicit Guard(qzplat::TimedMutex& m) : mutex(m) { mutex.lock(); }
        ~Guard() { mutex.unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        qzplat::TimedMutex& mutex;
    };

    std::unique_ptr<T[]> m_pBlock;
    size_t m_nCount = 0;
    size_t m_nCapacity = 0;
    qzplat::TimedMutex m_mutex;
    size_t m_nByteLimit;
};

}  // namespace QZAPI
