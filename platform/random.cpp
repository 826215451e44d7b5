#include "platform/random.h"

namespace qzplat {
namespace {
thread_local uint32_t t_state = 1;
}

void random_seed(uint32_t seed) { t_state = seed; }

int32_t random_next() {
    // The classic linear congruence whose upper bits give 15-bit values.
    t_state = t_state * 214013u + 2531011u;
    return static_cast<int32_t>((t_state >> 16) & 0x7FFFu);
}

}  // namespace qzplat
