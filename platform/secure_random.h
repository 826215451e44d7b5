#pragma once
#include <cstddef>

namespace qzplat {

// Fills out with bytes from the kernel's random source (getrandom), for
// values a stranger must not guess. False when the kernel offers none; the
// bytes are then unspecified.
bool secure_random_bytes(void* out, size_t size);

}  // namespace qzplat
