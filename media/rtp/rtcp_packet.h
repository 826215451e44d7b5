#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// RTCP compound packets (RFC 3550 section 6): the checker and parser of
// received ones and the writer of our own SR/RR + SDES CNAME (+ BYE). Both see
// only buffers: no socket, clock or log.

namespace qzrtp {

inline constexpr uint8_t kRtcpSR = 200;
inline constexpr uint8_t kRtcpRR = 201;
inline constexpr uint8_t kRtcpSDES = 202;
inline constexpr uint8_t kRtcpBYE = 203;
inline constexpr uint8_t kRtcpAPP = 204;
inline constexpr uint8_t kSdesCname = 1;
inline constexpr int kRtcpMaxReportBlocks = 31;

enum class RtcpParseResult {
    kOk,
    kTooShort,          // under 4 bytes, or a packet shorter than its fixed part
    kNotAligned,        // total length not a multiple of 4
    kBadVersion,        // a packet whose version is not 2
    kBadFirstPacket,    // compound does not start with SR or RR, or it is padded
    kLengthPastEnd,     // a length field runs past the datagram
    kPaddingNotLast,    // padding on a packet other than the last
    kBadPadding,        // padding count 0 or larger than the packet body
    kReportPastEnd,     // report blocks run past the packet
    kSdesPastEnd,       // an SDES chunk or item runs past the packet
    kByePastEnd,        // BYE sources or reason run past the packet
};

const char* RtcpParseResultText(RtcpParseResult result);

struct RtcpSenderInfo {
    uint64_t ntp_timestamp = 0;
    uint32_t rtp_timestamp = 0;
    uint32_t packet_count = 0;
    uint32_t octet_count = 0;
};

struct RtcpReportBlock {
    uint32_t ssrc = 0;
    uint8_t fraction_lost = 0;
    int32_t cumulative_lost = 0;  // 24-bit signed on the wire
    uint32_t highest_sequence = 0;
    uint32_t jitter = 0;
    uint32_t last_sr = 0;
    uint32_t delay_since_last_sr = 0;
};

// Receives the contents of a compound packet in wire order.
class RtcpHandler {
public:
    virtual ~RtcpHandler() = default;
    virtual void OnSenderReport(uint32_t ssrc, const RtcpSenderInfo& info) = 0;
    virtual void OnReceiverReport(uint32_t ssrc) = 0;
    virtual void OnReportBlock(uint32_t reporter, const RtcpReportBlock& block) = 0;
    virtual void OnSdesItem(uint32_t ssrc, uint8_t type, std::string_view text) = 0;
    virtual void OnBye(uint32_t ssrc) = 0;
};

// Checks the whole compound first (RFC 3550 appendix A.2 plus the bounds of
// every item); the handler is called only when all of it is sound. Never reads
// outside [data, data + length).
RtcpParseResult ParseRtcpCompound(const uint8_t* data, size_t length, RtcpHandler* handler);

// Writes one compound packet: an SR or RR with up to 31 report blocks, an
// SDES chunk with the CNAME, and optionally a BYE.
class RtcpCompoundWriter {
public:
    void BeginSenderReport(uint32_t ssrc, const RtcpSenderInfo& info);
    void BeginReceiverReport(uint32_t ssrc);
    // Ignored past 31 blocks.
    void AddReportBlock(const RtcpReportBlock& block);
    void AddCname(uint32_t ssrc, std::string_view cname);
    // The reason text is cut to 255 bytes.
    void AddBye(uint32_t ssrc, std::string_view reason = {});

    const uint8_t* Data() const { return m_bytes.data(); }
    size_t Length() const { return m_bytes.size(); }

private:
    void BeginPacket(uint8_t type, uint8_t count);
    void EndPacket();
    void Put32(uint32_t v);

    std::vector<uint8_t> m_bytes;
    size_t m_packetStart = 0;
    size_t m_countOffset = 0;
};

}  // namespace qzrtp
