/*
 * Works out block capacities by doubling under a byte ceiling.
 */
#include "base/GrowthRule.h"

namespace QZAPI {

size_t GrownCapacity(size_t capacity, size_t needed, size_t element_size, size_t byte_limit) {
    if (capacity >= needed)
        return capacity;
    if (element_size == 0 || byte_limit == 0)
        return 0;
    const size_t max_elements = (byte_limit - 1) / element_size;  // stays below the limit
    size_t grown = capacity == 0 ? 1 : capacity;
    while (grown < needed) {
        // Checked before doubling, so grown cannot overflow: with limit 100 and one-byte elements,
        // 64 exceeds 99 / 2 = 49 and is refused.
        if (grown > max_elements / 2)
            return 0;
        grown *= 2;
    }
    return grown;
}

}  // namespace QZAPI
