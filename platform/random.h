#pragma once
#include <cstdint>

namespace qzplat {

// The engine's random generator: one generator per thread, values 0 to
// random_max, the same sequence for the same seed on every platform. A thread
// that never seeds starts from seed 1.
inline constexpr int32_t random_max = 32767;

void random_seed(uint32_t seed);
int32_t random_next();

}  // namespace qzplat
