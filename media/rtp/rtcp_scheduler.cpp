/*
 * Decides when the next RTCP report is due from the member counts, the average report size and the
 * RTCP bandwidth share. Start sets the first due time, IsDue is polled with the current time, and
 * OnSent must follow each report, as it updates the average and sets the next due time. Times are
 * in seconds on whatever clock the caller uses.
 */
#include "media/rtp/rtcp_scheduler.h"

#include "media/rtp/rtp_random.h"

namespace qzrtp {

namespace {
constexpr double kMinInterval = 5.0;
constexpr double kSenderFraction = 0.25;
constexpr double kReceiverFraction = 1.0 - kSenderFraction;
constexpr double kCompensation = 2.71828 - 1.5;  // e - 3/2, RFC 3550 6.3.1
constexpr double kUdpIpOverhead = 28.0;
}  // namespace

RtcpScheduler::RtcpScheduler(double session_bandwidth) : m_rtcpBandwidth(session_bandwidth * 0.05) {}

// With the default 500 bytes/s, an average of 128 and 10 senders among 100 members, senders share
// 125 bytes/s (128 * 10 / 125 = 10.24 s) and receivers 375 (128 * 90 / 375 = 30.72 s). Above a
// quarter senders, all share the whole rate.
double RtcpScheduler::Interval(size_t members, size_t senders, bool we_sent, bool randomised) const {
    double min_time = kMinInterval;
    if (m_initial) {
        min_time /= 2;
    }
    double bandwidth = m_rtcpBandwidth;
    double n = static_cast<double>(members);
    if (static_cast<double>(senders) <= static_cast<double>(members) * kSenderFraction) {
        if (we_sent) {
            bandwidth *= kSenderFraction;
            n = static_cast<double>(senders);
        } else {
            bandwidth *= kReceiverFraction;
            n -= static_cast<double>(senders);
        }
    }
    double t = m_averageSize * n / bandwidth;
    if (t < min_time) {
        t = min_time;
    }
    if (!randomised) {
        return t;
    }
    const double random = static_cast<double>(RandomU32()) / 4294967296.0;  // [0, 1)
    // Scales by 0.5 to 1.5, then divides by about 1.218: a 5 s interval becomes roughly 2.05 to
    // 6.16 s.
    return t * (random + 0.5) / kCompensation;
}

double RtcpScheduler::DeterministicInterval(size_t members, size_t senders, bool we_sent) const {
    return Interval(members, senders, we_sent, false);
}

void RtcpScheduler::Start(double now) {
    m_initial = true;
    m_previous = now;
    m_next = now + Interval(1, 0, false, true);
}

bool RtcpScheduler::IsDue(double now, size_t members, size_t senders, bool we_sent) {
    if (now < m_next) {
        return false;
    }
    // Draws a new interval with the current counts, so a group that has grown puts the report off.
    const double t = Interval(members, senders, we_sent, true);
    if (m_previous + t <= now) {
        return true;
    }
    m_next = m_previous + t;
    return false;
}

void RtcpScheduler::OnSent(double now, size_t bytes, size_t members, size_t senders, bool we_sent) {
    // The new size weighs 1/16: 228 bytes plus 28 of headers move an average of 128 to 136.
    m_averageSize = (static_cast<double>(bytes) + kUdpIpOverhead) / 16.0 + m_averageSize * 15.0 / 16.0;
    m_previous = now;
    // Cleared before Interval runs, or the halved minimum would apply again.
    m_initial = false;
    m_next = now + Interval(members, senders, we_sent, true);
}

}  // namespace qzrtp
