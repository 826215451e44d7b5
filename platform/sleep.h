#pragma once
#include <cstdint>

namespace qzplat {

// Plain sleep of at least ms milliseconds; a signal does not cut it short.
void sleep_ms(uint32_t ms);

}  // namespace qzplat
