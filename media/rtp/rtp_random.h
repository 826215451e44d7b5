#pragma once

#include <cstdint>

namespace qzrtp {

// A 32-bit value from the kernel's random source (getrandom), for SSRCs, the
// first sequence number and timestamp and CNAMEs (RFC 3550 section 5.1 asks
// for unpredictable starts).
uint32_t RandomU32();

}  // namespace qzrtp
