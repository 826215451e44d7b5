#pragma once
// Datagrams the SIP stack drops before they become messages, counted by
// reason and reported in one log line at most once a second, so a flood of
// junk is visible without flooding the log. Any thread.

#include <array>
#include <atomic>
#include <cstdint>

namespace QZSIPAPI {

class sip_drop_log {
public:
    enum Reason : int {
        kTooLarge,    // more than a datagram can carry
        kUnreadable,  // not a SIP message
        kQueueFull,   // the receive queue was full
        kReasonCount,
    };
    static constexpr uint32_t kReportIntervalMs = 1000;

    // Counts one drop, and reports when the interval has passed.
    void Count(Reason reason);
    // Reports the drops not yet reported when the interval has passed.
    void Report();
    uint64_t Total(Reason reason) const { return m_total[reason].load(); }

private:
    std::array<std::atomic<uint64_t>, kReasonCount> m_total{};
    std::array<std::atomic<uint64_t>, kReasonCount> m_unreported{};
    std::atomic<uint32_t> m_lastReportTick{0};
};

}  // namespace QZSIPAPI
