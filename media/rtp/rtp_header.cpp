/*
 * Parses one RTP datagram into a view without copying. The offset moves over the fixed header,
 * CSRC list and extension, each checked against the bytes left before its pointer is set, and the
 * payload is what remains after the padding. The view is usable only while the buffer lives.
 */
#include "media/rtp/rtp_header.h"

namespace qzrtp {

const char* RtpParseResultText(RtpParseResult result) {
    switch (result) {
    case RtpParseResult::kOk: return "ok";
    case RtpParseResult::kTooShort: return "shorter than a header";
    case RtpParseResult::kBadVersion: return "wrong version";
    case RtpParseResult::kCsrcPastEnd: return "CSRC list past the end";
    case RtpParseResult::kExtensionPastEnd: return "extension past the end";
    case RtpParseResult::kPaddingPastEnd: return "padding past the end";
    case RtpParseResult::kRtcpPayloadType: return "RTCP packet type on the RTP port";
    }
    return "unknown";
}

// An index outside the list gives 0, which a caller cannot tell from a listed CSRC of 0.
uint32_t RtpHeaderView::Csrc(int index) const {
    if (index < 0 || index >= csrc_count) {
        return 0;
    }
    return ReadBe32(csrcs + 4 * index);
}

// Fields are filled in as parsing goes, so a failed call may leave new values mixed with old ones.
RtpParseResult ParseRtpHeader(const uint8_t* data, size_t length, RtpHeaderView& out) {
    if (data == nullptr || length < kRtpFixedHeaderBytes) {
        return RtpParseResult::kTooShort;
    }
    if ((data[0] >> 6) != kRtpVersion) {
        return RtpParseResult::kBadVersion;
    }
    const bool padding = (data[0] & 0x20) != 0;
    out.packet = data;
    out.packet_length = length;
    out.has_extension = (data[0] & 0x10) != 0;
    out.csrc_count = data[0] & 0x0f;
    out.marker = (data[1] & 0x80) != 0;
    out.payload_type = data[1] & 0x7f;
    // RFC 5761 section 4: types 72-76 are RTCP SR, RR, SDES, BYE, APP whose
    // first octet pair looks like an RTP header with the marker set.
    if (out.payload_type >= 72 && out.payload_type <= 76) {
        // RTCP type 200 masked with 0x7f reads as 72, and 204 as 76.
        return RtpParseResult::kRtcpPayloadType;
    }
    out.sequence = ReadBe16(data + 2);
    out.timestamp = ReadBe32(data + 4);
    out.ssrc = ReadBe32(data + 8);

    size_t offset = kRtpFixedHeaderBytes;
    const size_t csrc_bytes = 4u * out.csrc_count;
    if (length - offset < csrc_bytes) {
        return RtpParseResult::kCsrcPastEnd;
    }
    out.csrcs = data + offset;
    offset += csrc_bytes;

    out.extension_id = 0;
    out.extension_data = nullptr;
    out.extension_length = 0;
    if (out.has_extension) {
        if (length - offset < 4) {
            return RtpParseResult::kExtensionPastEnd;
        }
        out.extension_id = ReadBe16(data + offset);
        // The length counts words after the 4-byte extension header; 0 is valid.
        const size_t ext_bytes = 4u * ReadBe16(data + offset + 2);
        offset += 4;
        if (length - offset < ext_bytes) {
            return RtpParseResult::kExtensionPastEnd;
        }
        out.extension_data = data + offset;
        out.extension_length = ext_bytes;
        offset += ext_bytes;
    }

    size_t padding_bytes = 0;
    if (padding) {
        // The last octet counts the padding, itself included (RFC 3550 5.1).
        padding_bytes = data[length - 1];
        // Keeps payload_length from wrapping; equality leaves an empty payload. With 172 bytes,
        // offset 12 and padding 4, the payload is 156.
        if (padding_bytes == 0 || padding_bytes > length - offset) {
            return RtpParseResult::kPaddingPastEnd;
        }
    }
    out.payload = data + offset;
    out.payload_length = length - offset - padding_bytes;
    return RtpParseResult::kOk;
}

}  // namespace qzrtp
