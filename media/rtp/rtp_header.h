#pragma once

#include <cstddef>
#include <cstdint>

// The RTP fixed header and its parser (RFC 3550 section 5.1). The parser sees
// only a buffer: no socket, clock or log.

namespace qzrtp {

inline constexpr size_t kRtpFixedHeaderBytes = 12;
inline constexpr uint8_t kRtpVersion = 2;
inline constexpr int kRtpMaxCsrcs = 15;
// The largest datagram UDP over IPv4 can carry.
inline constexpr size_t kMaxDatagramBytes = 65507;

enum class RtpParseResult {
    kOk,
    kTooShort,          // fewer bytes than the fixed header
    kBadVersion,        // version field is not 2
    kCsrcPastEnd,       // CSRC list runs past the datagram
    kExtensionPastEnd,  // header extension runs past the datagram
    kPaddingPastEnd,    // padding count is 0 or runs into the header
    kRtcpPayloadType,   // payload type 72-76: an RTCP packet on the RTP port
};

const char* RtpParseResultText(RtpParseResult result);

// A parsed RTP header; every pointer points into the parsed buffer.
struct RtpHeaderView {
    const uint8_t* packet = nullptr;
    size_t packet_length = 0;
    bool marker = false;
    bool has_extension = false;
    uint8_t payload_type = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint8_t csrc_count = 0;
    const uint8_t* csrcs = nullptr;  // csrc_count big-endian 32-bit words
    uint16_t extension_id = 0;
    const uint8_t* extension_data = nullptr;
    size_t extension_length = 0;  // bytes
    const uint8_t* payload = nullptr;
    size_t payload_length = 0;

    uint32_t Csrc(int index) const;
};

// Checks and parses one datagram; on anything but kOk the view is undefined.
// Never reads outside [data, data + length).
RtpParseResult ParseRtpHeader(const uint8_t* data, size_t length, RtpHeaderView& out);

inline uint16_t ReadBe16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t ReadBe32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void WriteBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void WriteBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace qzrtp
