#pragma once

#include <cstdint>

namespace qzrtp {

// Seconds on the monotonic clock: intervals, arrival times, time-outs.
double MonotonicSeconds();

// The wall clock as a 64-bit NTP timestamp (RFC 3550 section 4): seconds
// since 1900 in the high word, the fraction in the low word.
uint64_t NtpNow();

// The middle 32 bits of an NTP timestamp, the unit of LSR and DLSR.
inline uint32_t NtpMiddle32(uint64_t ntp) { return static_cast<uint32_t>(ntp >> 16); }

}  // namespace qzrtp
