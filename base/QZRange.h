#pragma once
#include <cstdint>

namespace QZAPI {

// An inclusive range of integers (channel numbers, ports); empty as
// constructed (first 1, last 0).
struct QZRange {
    int32_t first = 1;
    int32_t last = 0;

    bool Contains(int32_t value) const { return first <= value && value <= last; }
};

} // namespace QZAPI
