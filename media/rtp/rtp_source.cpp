/*
 * Checks one source's sequence numbers and turns its packets into reception statistics.
 * UpdateSequence comes first for a packet and decides whether it counts; UpdateJitter then
 * compares its transit time with the one before. MakeReportBlock reads the totals of both and
 * moves the interval counters on, so its loss fraction covers only what came since the last call.
 */
#include "media/rtp/rtp_source.h"

#include <cmath>

#include "media/rtp/rtp_time.h"

namespace qzrtp {

namespace {
// RFC 3550 appendix A.1.
constexpr uint32_t kSeqMod = 1u << 16;
constexpr uint16_t kMaxDropout = 3000;
constexpr uint16_t kMaxMisorder = 100;
constexpr int kMinSequential = 2;
}  // namespace

void RtpSource::InitSequence(uint16_t seq) {
    m_baseSeq = seq;
    m_maxSeq = seq;
    m_badSeq = kSeqMod + 1;  // never equal to a sequence number
    m_cycles = 0;
    m_received = 0;
    m_receivedPrior = 0;
    m_expectedPrior = 0;
}

bool RtpSource::UpdateSequence(uint16_t seq) {
    if (!m_seqInitialised) {
        InitSequence(seq);
        // Starting one behind makes the first packet sequential: 100 then 101 takes m_probation
        // from 2 to 1 to 0, and counting starts afresh at 101.
        m_maxSeq = static_cast<uint16_t>(seq - 1);
        m_probation = kMinSequential;
        m_seqInitialised = true;
    }
    const uint16_t udelta = static_cast<uint16_t>(seq - m_maxSeq);
    if (m_probation > 0) {
        // Compared in 16 bits, so 65535 then 0 is sequential.
        if (seq == static_cast<uint16_t>(m_maxSeq + 1)) {
            --m_probation;
            m_maxSeq = seq;
            if (m_probation == 0) {
                InitSequence(seq);
                ++m_received;
                return true;
            }
        } else {
            // This packet may itself begin a run, so one successor is enough.
            m_probation = kMinSequential - 1;
            m_maxSeq = seq;
        }
        return false;
    }
    if (udelta < kMaxDropout) {
        // With m_maxSeq at 65534, sequence 1 is 3 ahead yet smaller, which means a wrap.
        if (seq < m_maxSeq) {
            m_cycles += kSeqMod;
        }
        m_maxSeq = seq;
    } else if (udelta <= kSeqMod - kMaxMisorder) {
        // A large jump: believe it only when the next packet follows it.
        if (seq == m_badSeq) {
            InitSequence(seq);
        } else {
            // The mask takes 65535 on to 0, so a restart just before the wrap is still recognised.
            m_badSeq = (static_cast<uint32_t>(seq) + 1) & (kSeqMod - 1);
            return false;
        }
    }
    // else: a duplicate or a reordered packet, valid as it stands.
    ++m_received;
    return true;
}

void RtpSource::UpdateJitter(uint32_t rtp_timestamp, double arrival, double timestamp_unit) {
    // RFC 3550 appendix A.8, in the session's timestamp units.
    const auto arrival_units =
        static_cast<uint32_t>(static_cast<uint64_t>(std::floor(arrival / timestamp_unit)));
    const int64_t transit = static_cast<int32_t>(arrival_units - rtp_timestamp);
    if (m_haveTransit) {
        // Subtracting in 32 bits keeps the difference small when the timestamp or the arrival
        // count wraps.
        const int64_t d = static_cast<int32_t>(static_cast<uint32_t>(transit - m_transit));
        m_jitter += (static_cast<double>(d < 0 ? -d : d) - m_jitter) / 16.0;
    }
    m_transit = transit;
    m_haveTransit = true;
}

RtcpReportBlock RtpSource::MakeReportBlock(double now) {
    RtcpReportBlock block;
    block.ssrc = m_ssrc;
    const uint32_t extended_max = m_cycles + m_maxSeq;
    const uint32_t expected = extended_max - m_baseSeq + 1;
    // Duplicates count as received, so this can go negative.
    block.cumulative_lost = static_cast<int32_t>(expected - m_received);
    const uint32_t expected_interval = expected - m_expectedPrior;
    const uint32_t received_interval = m_received - m_receivedPrior;
    m_expectedPrior = expected;
    m_receivedPrior = m_received;
    const int64_t lost_interval =
        static_cast<int64_t>(expected_interval) - static_cast<int64_t>(received_interval);
    if (expected_interval != 0 && lost_interval > 0) {
        // In units of 1/256: 10 expected and 8 received give 512 / 10 = 51.
        const int64_t fraction = (lost_interval << 8) / expected_interval;
        block.fraction_lost = static_cast<uint8_t>(fraction > 255 ? 255 : fraction);
    }
    block.highest_sequence = extended_max;
    block.jitter = static_cast<uint32_t>(m_jitter);
    if (m_lastSr) {
        block.last_sr = NtpMiddle32(m_lastSr->ntp_timestamp);
        const double delay = now - m_lastSrArrival;
        // In units of 1/65536 s, so 1.5 s is 98304; converting a negative double to unsigned would
        // be undefined.
        block.delay_since_last_sr = delay > 0 ? static_cast<uint32_t>(delay * 65536.0) : 0;
    }
    return block;
}

}  // namespace qzrtp
