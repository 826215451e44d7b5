/*
 * Reads the system's monotonic and real-time clocks and converts them to seconds and to NTP
 * format.
 */
#include "media/rtp/rtp_time.h"

#include <ctime>

namespace qzrtp {

double MonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

uint64_t NtpNow() {
    constexpr uint64_t kUnixToNtpSeconds = 2208988800u;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const uint64_t seconds = static_cast<uint64_t>(ts.tv_sec) + kUnixToNtpSeconds;
    // 500000000 ns becomes 0x80000000; tv_nsec is below 2^30, so the shift cannot overflow.
    const uint64_t fraction = (static_cast<uint64_t>(ts.tv_nsec) << 32) / 1000000000u;
    return (seconds << 32) | (fraction & 0xffffffffu);
}

}  // namespace qzrtp
