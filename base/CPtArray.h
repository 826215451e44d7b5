#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/CMutex.h"
#include "base/GrowthRule.h"

namespace QZAPI {

// Growable array of untyped pointers. It never frees what its elements point
// to. Built with a mutex, every operation locks for its own duration and an
// owner walking it takes Lock() around the walk; built without one, its owner
// keeps it on one thread.
class CPtArray {
  public:
    explicit CPtArray(bool with_mutex);
    // A negative capacity means 1024.
    CPtArray(int32_t capacity, bool with_mutex, size_t byte_limit = QZ_MAX_BLOCK_BYTES);
    CPtArray(const CPtArray&) = delete;
    CPtArray& operator=(const CPtArray&) = delete;

    bool Lock();
    bool Unlock();
    // True when the array has no mutex or the calling thread holds it.
    bool IsLockedByCurrentThread() const { return !m_pMutex || m_pMutex->IsHeldByCurrentThread(); }

    int32_t GetCount();
    // Null for an index out of range.
    void* GetAt(int32_t index);
    // Index of the first element equal to ptr; false when absent.
    bool Find(const void* ptr, int32_t* index);
    // Returns the old element; null (and nothing changed) out of range.
    void* SetAt(int32_t index, void* ptr);
    // Removes and returns the element, shifting the rest down; null out of range.
    void* RemoveAt(int32_t index);
    bool Remove(const void* ptr);
    // The new index, or -1 when the array cannot grow.
    int32_t Add(void* ptr);
    // Index clamped to 0..count; the index used, or -1 when it cannot grow.
    int32_t InsertAt(void* ptr, int32_t index);

    // Unlocked: the caller holds Lock() when others share the array.
    bool Grow(int32_t needed);
    // Raises the count to n with null slots; never shrinks. False when it cannot grow.
    bool SetSize(int32_t n);

  private:
    class Guard;

    std::unique_ptr<void*[]> m_pBlock;
    size_t m_nCount = 0;
    size_t m_nCapacity = 0;
    std::unique_ptr<CMutex> m_pMutex;
    size_t m_nByteLimit;
};

}  // namespace QZAPI
