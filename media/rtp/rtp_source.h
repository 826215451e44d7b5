#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "media/rtp/rtcp_packet.h"
#include "media/rtp/rtp_address.h"
#include "media/rtp/rtp_packet.h"

namespace qzrtp {

// What the session knows of one remote synchronisation source: where its RTP
// and RTCP come from, the sequence state and reception statistics of RFC 3550
// appendix A.1, A.3 and A.8, its CNAME, and the packets waiting to be read.
// Owned by RtpSourceTable; used under the session's data lock.
class RtpSource {
public:
    explicit RtpSource(uint32_t ssrc) : m_ssrc(ssrc) {}

    uint32_t GetSSRC() const { return m_ssrc; }
    // The address the source's first RTP packet came from; null before one.
    const RtpIPv4Address* GetRTPDataAddress() const { return m_rtpAddress ? &*m_rtpAddress : nullptr; }
    const RtpIPv4Address* GetRTCPDataAddress() const {
        return m_rtcpAddress ? &*m_rtcpAddress : nullptr;
    }
    const std::string& GetCNAME() const { return m_cname; }
    bool IsValidated() const { return m_probation == 0 && m_seqInitialised; }
    bool HasData() const { return IsValidated() && !m_packets.empty(); }
    bool ReceivedBye() const { return m_byeTime >= 0; }
    size_t QueuedPackets() const { return m_packets.size(); }
    // Monotonic time of the last RTP packet; -1 before one.
    double GetLastRtpTime() const { return m_lastRtpTime; }

    // Reception statistics for a report block (RFC 3550 A.3); updates the
    // interval state, so call it once per report.
    RtcpReportBlock MakeReportBlock(double now);
    uint32_t GetReceivedCount() const { return m_received; }
    uint32_t GetExtendedHighestSequence() const { return m_cycles + m_maxSeq; }
    uint32_t GetJitter() const { return static_cast<uint32_t>(m_jitter); }
    const std::optional<RtcpSenderInfo>& GetLastSenderReport() const { return m_lastSr; }

private:
    friend class RtpSourceTable;

    // RFC 3550 A.1 update_seq: false for a packet that is not (yet) valid.
    bool UpdateSequence(uint16_t seq);
    void InitSequence(uint16_t seq);
    void UpdateJitter(uint32_t rtp_timestamp, double arrival, double timestamp_unit);

    uint32_t m_ssrc;
    std::optional<RtpIPv4Address> m_rtpAddress;
    std::optional<RtpIPv4Address> m_rtcpAddress;
    std::string m_cname;
    std::deque<std::unique_ptr<RtpPacket>> m_packets;

    bool m_seqInitialised = false;
    uint16_t m_maxSeq = 0;
    uint32_t m_cycles = 0;  // shifted count of sequence wraps
    uint32_t m_baseSeq = 0;
    uint32_t m_badSeq = 0;
    int m_probation = 0;
    uint32_t m_received = 0;
    uint32_t m_expectedPrior = 0;
    uint32_t m_receivedPrior = 0;
    bool m_haveTransit = false;
    int64_t m_transit = 0;
    double m_jitter = 0;

    std::optional<RtcpSenderInfo> m_lastSr;
    double m_lastSrArrival = 0;
    double m_lastRtpTime = -1;
    double m_lastActivity = 0;
    double m_byeTime = -1;
};

}  // namespace qzrtp
