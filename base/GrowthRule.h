#pragma once
#include <cstddef>
#include <cstdint>

namespace QZAPI {

// Every growable block of the framework doubles its capacity and refuses to
// reach this many bytes, so a consumer that stops reading cannot exhaust memory.
inline constexpr size_t QZ_MAX_BLOCK_BYTES = 209715200;

// The capacity a block must grow to so that it holds `needed` elements:
// `capacity` doubled until it is at least `needed` (0 doubles from 1).
// Returns 0 when the doubled block would reach `byte_limit` bytes, and
// `capacity` itself when it already suffices.
size_t GrownCapacity(size_t capacity, size_t needed, size_t element_size,
                     size_t byte_limit = QZ_MAX_BLOCK_BYTES);

}  // namespace QZAPI

#include <algorithm>
#include <memory>
#include <new>

namespace QZAPI {

// A block of n value-initialised elements, or null when memory is short.
template <typename T>
std::unique_ptr<T[]> AllocateBlock(size_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[n == 0 ? 1 : n]());
}

// Grows a block whose first count elements are in use so that it holds
// needed elements, by the doubling rule. False, and the block unchanged, when
// the rule refuses or memory is short.
template <typename T>
bool GrowBlock(std::unique_ptr<T[]>& block, size_t& capacity, size_t count, size_t needed,
               size_t byte_limit) {
    if (needed <= capacity)
        return true;
    const size_t grown = GrownCapacity(capacity, needed, sizeof(T), byte_limit);
    if (grown == 0)
        return false;
    auto bigger = AllocateBlock<T>(grown);
    if (!bigger)
        return false;
    if (block)
        std::move(block.get(), block.get() + count, bigger.get());
    block = std::move(bigger);
    capacity = grown;
    return true;
}

}  // namespace QZAPI
