#pragma once

#include <cstddef>

namespace qzrtp {

// When to send the next RTCP compound packet: the interval of RFC 3550
// section 6.3 and appendix A.7, with timer reconsideration (6.3.6).
// Not thread-safe: the session calls it under its send lock.
class RtcpScheduler {
public:
    // session_bandwidth in bytes per second; RTCP gets 5 % of it.
    explicit RtcpScheduler(double session_bandwidth = 10000.0);

    void Start(double now);
    // True when a report should go now. Otherwise moves the due time on as
    // reconsideration says.
    bool IsDue(double now, size_t members, size_t senders, bool we_sent);
    // Records a report of `bytes` (UDP payload) sent at now.
    void OnSent(double now, size_t bytes, size_t members, size_t senders, bool we_sent);
    double NextDue() const { return m_next; }
    // When the last report went out (the start time before the first).
    double PreviousSent() const { return m_previous; }
    // The interval without its random factor (RFC 3550 6.3.5's Td), used for
    // member time-outs.
    double DeterministicInterval(size_t members, size_t senders, bool we_sent) const;

private:
    double Interval(size_t members, size_t senders, bool we_sent, bool randomised) const;

    double m_rtcpBandwidth;
    double m_averageSize = 128;  // bytes with UDP and IP headers
    double m_previous = 0;
    double m_next = 0;
    bool m_initial = true;
};

}  // namespace qzrtp
