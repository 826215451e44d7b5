/*
 * Implements a pointer array in one contiguous block with a count of used slots and a capacity.
 * Adding and inserting ask Grow for room before they write, so a refusal leaves the elements as
 * they were. Element operations hold a scope guard on the optional mutex, which is recursive, so
 * they can call one another.
 */
#include "base/CPtArray.h"

#include <algorithm>
#include <utility>

namespace QZAPI {
namespace {
constexpr int32_t kDefaultCapacity = 1024;
}

// Scope lock over the array's optional mutex.
class CPtArray::Guard {
  public:
    explicit Guard(CPtArray& array) : m_array(array) { m_array.Lock(); }
    ~Guard() { m_array.Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    CPtArray& m_array;
};

CPtArray::CPtArray(bool with_mutex) : CPtArray(kDefaultCapacity, with_mutex) {}

CPtArray::CPtArray(int32_t capacity, bool with_mutex, size_t byte_limit)
    : m_nByteLimit(byte_limit) {
    if (with_mutex)
        m_pMutex = std::make_unique<CMutex>();
    const size_t wanted = static_cast<size_t>(capacity < 0 ? kDefaultCapacity : capacity);
    // A zero capacity, a size at the byte limit or a failed allocation leaves capacity 0; the
    // first Add then has to grow.
    if (wanted > 0 && wanted * sizeof(void*) < m_nByteLimit) {
        m_pBlock = AllocateBlock<void*>(wanted);
        if (m_pBlock)
            m_nCapacity = wanted;
    }
}

bool CPtArray::Lock() { return m_pMutex ? m_pMutex->Lock() : true; }

bool CPtArray::Unlock() {
    if (m_pMutex)
        m_pMutex->Unlock();
    return true;
}

int32_t CPtArray::GetCount() {
    Guard guard(*this);
    return static_cast<int32_t>(m_nCount);
}

void* CPtArray::GetAt(int32_t index) {
    Guard guard(*this);
    // A null slot also reads as null, so a null result alone does not prove the index was out of
    // range.
    if (index < 0 || static_cast<size_t>(index) >= m_nCount)
        return nullptr;
    return m_pBlock[static_cast<size_t>(index)];
}

bool CPtArray::Find(const void* ptr, int32_t* index) {
    Guard guard(*this);
    for (size_t i = 0; i < m_nCount; ++i) {
        if (m_pBlock[i] == ptr) {
            if (index)
                *index = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

void* CPtArray::SetAt(int32_t index, void* ptr) {
    Guard guard(*this);
    if (index < 0 || static_cast<size_t>(index) >= m_nCount)
        return nullptr;
    return std::exchange(m_pBlock[static_cast<size_t>(index)], ptr);
}

void* CPtArray::RemoveAt(int32_t index) {
    Guard guard(*this);
    if (index < 0 || static_cast<size_t>(index) >= m_nCount)
        return nullptr;
    void** at = m_pBlock.get() + index;
    void* removed = *at;
    // Removing index 1 from A, B, C copies C to slot 1, nulls slot 2 and leaves count 2.
    std::copy(at + 1, m_pBlock.get() + m_nCount, at);
    m_pBlock[--m_nCount] = nullptr;
    return removed;
}

bool CPtArray::Remove(const void* ptr) {
    // One hold across both calls, so no other thread sharing the mutex can shift the elements
    // between finding and removing.
    Guard guard(*this);
    int32_t index = -1;
    if (!Find(ptr, &index))
        return false;
    RemoveAt(index);
    return true;
}

int32_t CPtArray::Add(void* ptr) {
    Guard guard(*this);
    if (!Grow(static_cast<int32_t>(m_nCount + 1)))
        return -1;
    m_pBlock[m_nCount] = ptr;
    return static_cast<int32_t>(m_nCount++);
}

int32_t CPtArray::InsertAt(void* ptr, int32_t index) {
    Guard guard(*this);
    // With three elements, -5 becomes 0 and 9 becomes 3, which appends.
    const size_t at = static_cast<size_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(m_nCount)));
    if (!Grow(static_cast<int32_t>(m_nCount + 1)))
        return -1;
    // Moves from the end because the ranges overlap: inserting X at 1 in A, B, C moves C, then B,
    // and gives A, X, B, C.
    std::copy_backward(m_pBlock.get() + at, m_pBlock.get() + m_nCount,
                       m_pBlock.get() + m_nCount + 1);
    m_pBlock[at] = ptr;
    ++m_nCount;
    return static_cast<int32_t>(at);
}

bool CPtArray::Grow(int32_t needed) {
    return needed >= 0 &&
           GrowBlock(m_pBlock, m_nCapacity, m_nCount, static_cast<size_t>(needed), m_nByteLimit);
}

bool CPtArray::SetSize(int32_t n) {
    if (n < 0 || static_cast<size_t>(n) <= m_nCount)
        return n >= 0;
    if (!Grow(n))
        return false;
    // From count 3 to 5, slots 3 and 4 are nulled before the count takes them in.
    std::fill(m_pBlock.get() + m_nCount, m_pBlock.get() + n, nullptr);
    m_nCount = static_cast<size_t>(n);
    return true;
}

}  // namespace QZAPI
