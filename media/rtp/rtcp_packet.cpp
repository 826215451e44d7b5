/*
 * Checks, parses and writes RTCP compound packets held in memory. Received data goes through Walk,
 * which steps from packet to packet by the length fields and passes each body to a parser for its
 * type; one pass without a handler checks everything, and a second pass over the same bytes makes
 * the callbacks. The writer appends to one byte vector: a Begin call for the report clears it,
 * then report blocks, then the CNAME and BYE packets follow. Each packet's length field is filled
 * in once its bytes are there, so the buffer is well formed between calls.
 */
#include "media/rtp/rtcp_packet.h"

#include "media/rtp/rtp_header.h"

namespace qzrtp {

// The switch has no default; a value outside the enumerators falls through to "unknown".
const char* RtcpParseResultText(RtcpParseResult result) {
    switch (result) {
    case RtcpParseResult::kOk: return "ok";
    case RtcpParseResult::kTooShort: return "too short";
    case RtcpParseResult::kNotAligned: return "length not a multiple of 4";
    case RtcpParseResult::kBadVersion: return "wrong version";
    case RtcpParseResult::kBadFirstPacket: return "compound does not start with SR or RR";
    case RtcpParseResult::kLengthPastEnd: return "length past the end";
    case RtcpParseResult::kPaddingNotLast: return "padding before the last packet";
    case RtcpParseResult::kBadPadding: return "bad padding count";
    case RtcpParseResult::kReportPastEnd: return "report blocks past the end";
    case RtcpParseResult::kSdesPastEnd: return "SDES past the end";
    case RtcpParseResult::kByePastEnd: return "BYE past the end";
    }
    return "unknown";
}

namespace {

constexpr size_t kReportBlockBytes = 24;

// The caller must have checked that 24 bytes are readable at p. The loss count is 24 bits in two's
// complement, so bytes ff ff ff become 0xffffff, then 0xffffffff after sign extension, which is
// -1.
RtcpReportBlock ReadReportBlock(const uint8_t* p) {
    RtcpReportBlock b;
    b.ssrc = ReadBe32(p);
    b.fraction_lost = p[4];
    uint32_t lost = (static_cast<uint32_t>(p[5]) << 16) | (static_cast<uint32_t>(p[6]) << 8) | p[7];
    if (lost & 0x800000u) {
        lost |= 0xff000000u;  // sign-extend the 24-bit count
    }
    b.cumulative_lost = static_cast<int32_t>(lost);
    b.highest_sequence = ReadBe32(p + 8);
    b.jitter = ReadBe32(p + 12);
    b.last_sr = ReadBe32(p + 16);
    b.delay_since_last_sr = ReadBe32(p + 20);
    return b;
}

// Reports of an SR (with sender info) or RR; body starts after the common header.
RtcpParseResult ParseReport(bool sender, uint8_t count, const uint8_t* body, size_t bytes,
                            RtcpHandler* handler) {
    // Bytes before the first report block: the reporter's SSRC, plus 20 bytes of sender info in an
    // SR.
    const size_t fixed = sender ? 24 : 4;
    // The size test comes first so that the subtraction cannot wrap. An SR with count 2 needs 24 +
    // 48 = 72 bytes; bytes beyond the blocks are accepted and ignored.
    if (bytes < fixed || (bytes - fixed) / kReportBlockBytes < count) {
        return RtcpParseResult::kReportPastEnd;
    }
    if (handler == nullptr) {
        return RtcpParseResult::kOk;
    }
    const uint32_t ssrc = ReadBe32(body);
    if (sender) {
        RtcpSenderInfo info;
        info.ntp_timestamp = (static_cast<uint64_t>(ReadBe32(body + 4)) << 32) | ReadBe32(body + 8);
        info.rtp_timestamp = ReadBe32(body + 12);
        info.packet_count = ReadBe32(body + 16);
        info.octet_count = ReadBe32(body + 20);
        handler->OnSenderReport(ssrc, info);
    } else {
        handler->OnReceiverReport(ssrc);
    }
    // The report callback has already run, so a handler knows the reporter before its blocks
    // arrive.
    for (uint8_t i = 0; i < count; ++i) {
        handler->OnReportBlock(ssrc, ReadReportBlock(body + fixed + i * kReportBlockBytes));
    }
    return RtcpParseResult::kOk;
}

// SDES chunks (RFC 3550 6.5): SSRC, items, a null item, padding to 32 bits.
RtcpParseResult ParseSdes(uint8_t count, const uint8_t* body, size_t bytes, RtcpHandler* handler) {
    // offset never exceeds bytes at the top of the loop, which keeps the unsigned subtraction
    // below from wrapping.
    size_t offset = 0;
    for (uint8_t chunk = 0; chunk < count; ++chunk) {
        if (bytes - offset < 4) {
            return RtcpParseResult::kSdesPastEnd;
        }
        const uint32_t ssrc = ReadBe32(body + offset);
        offset += 4;
        for (;;) {
            if (offset >= bytes) {
                return RtcpParseResult::kSdesPastEnd;
            }
            const uint8_t type = body[offset];
            if (type == 0) {
                // Rounds up past at least one zero octet: a null item at offset 9 leads to 12, and
                // one at offset 8 also leads to 12. The body starts on a 32-bit boundary of the
                // packet, so offsets in it align the same way.
                offset = (offset + 4) & ~static_cast<size_t>(3);  // null item, then pad
                if (offset > bytes) {
                    return RtcpParseResult::kSdesPastEnd;
                }
                break;
            }
            // The first half proves that the length octet exists before the second half reads it.
            if (bytes - offset < 2 || bytes - offset - 2 < body[offset + 1]) {
                return RtcpParseResult::kSdesPastEnd;
            }
            const uint8_t length = body[offset + 1];
            if (handler != nullptr) {
                // The text is a view into the received buffer without a terminating zero; a
                // handler that keeps it beyond the buffer's life must copy it.
                handler->OnSdesItem(
                    ssrc, type,
                    std::string_view(reinterpret_cast<const char*>(body + offset + 2), length));
            }
            offset += 2u + length;
        }
    }
    return RtcpParseResult::kOk;
}

// The body holds count SSRCs, then optionally a length octet and reason text. With count 1 and 12
// body bytes, the length octet is at offset 4 and the reason may have up to 7 bytes. The reason is
// bounds-checked but not passed on.
RtcpParseResult ParseBye(uint8_t count, const uint8_t* body, size_t bytes, RtcpHandler* handler) {
    if (bytes / 4 < count) {
        return RtcpParseResult::kByePastEnd;
    }
    const size_t offset = 4u * count;
    if (offset < bytes && bytes - offset - 1 < body[offset]) {
        return RtcpParseResult::kByePastEnd;  // reason text past the end
    }
    if (handler != nullptr) {
        for (uint8_t i = 0; i < count; ++i) {
            handler->OnBye(ReadBe32(body + 4 * i));
        }
    }
    return RtcpParseResult::kOk;
}

// Runs the same checks with or without a handler. With one, callbacks happen before later packets
// are looked at, so a caller that needs all-or-nothing delivery must first walk with null.
RtcpParseResult Walk(const uint8_t* data, size_t length, RtcpHandler* handler) {
    if (data == nullptr || length < 4) {
        return RtcpParseResult::kTooShort;
    }
    if (length % 4 != 0) {
        return RtcpParseResult::kNotAligned;
    }
    size_t offset = 0;
    bool first = true;
    while (offset < length) {
        const uint8_t* p = data + offset;
        if (length - offset < 4) {
            return RtcpParseResult::kTooShort;
        }
        if ((p[0] >> 6) != kRtpVersion) {
            return RtcpParseResult::kBadVersion;
        }
        const bool padding = (p[0] & 0x20) != 0;
        const uint8_t count = p[0] & 0x1f;
        const uint8_t type = p[1];
        // The length field counts 32-bit words minus one: 6 means 28 bytes, an SR without blocks.
        // The result is at least 4, so the loop moves forward on each turn.
        const size_t bytes = 4u * (static_cast<size_t>(ReadBe16(p + 2)) + 1);
        if (bytes > length - offset) {
            return RtcpParseResult::kLengthPastEnd;
        }
        if (first && ((type != kRtcpSR && type != kRtcpRR) || padding)) {
            return RtcpParseResult::kBadFirstPacket;
        }
        const bool last = offset + bytes == length;
        if (padding && !last) {
            return RtcpParseResult::kPaddingNotLast;
        }
        size_t body_bytes = bytes - 4;
        if (padding) {
            // The last octet counts the padding, itself included. For a packet that is only a
            // header, this reads the low length octet, which is 0 there, so it is rejected as bad
            // padding.
            const uint8_t pad = p[bytes - 1];
            if (pad == 0 || pad > body_bytes) {
                return RtcpParseResult::kBadPadding;
            }
            // Taking the padding off here keeps the body parsers from reading it as blocks, items
            // or a reason.
            body_bytes -= pad;
        }
        const uint8_t* body = p + 4;
        RtcpParseResult result = RtcpParseResult::kOk;
        switch (type) {
        case kRtcpSR: result = ParseReport(true, count, body, body_bytes, handler); break;
        case kRtcpRR: result = ParseReport(false, count, body, body_bytes, handler); break;
        case kRtcpSDES: result = ParseSdes(count, body, body_bytes, handler); break;
        case kRtcpBYE: result = ParseBye(count, body, body_bytes, handler); break;
        default: break;  // APP and unknown types are skipped (RFC 3550 6.1)
        }
        if (result != RtcpParseResult::kOk) {
            return result;
        }
        first = false;
        offset += bytes;
    }
    return RtcpParseResult::kOk;
}

}  // namespace

// A null handler makes this a pure check. Otherwise the buffer must not change between the two
// walks, since the second relies on what the first found.
RtcpParseResult ParseRtcpCompound(const uint8_t* data, size_t length, RtcpHandler* handler) {
    const RtcpParseResult check = Walk(data, length, nullptr);
    if (check != RtcpParseResult::kOk || handler == nullptr) {
        return check;
    }
    return Walk(data, length, handler);
}

// The offset is taken before resize because growing the vector may move its storage.
void RtcpCompoundWriter::Put32(uint32_t v) {
    const size_t at = m_bytes.size();
    m_bytes.resize(at + 4);
    WriteBe32(m_bytes.data() + at, v);
}

// Writes the common header with a zero length that EndPacket fills in. count must fit the low five
// bits, or it would spill into the padding and version bits.
void RtcpCompoundWriter::BeginPacket(uint8_t type, uint8_t count) {
    m_packetStart = m_bytes.size();
    m_countOffset = m_packetStart;
    m_bytes.push_back(static_cast<uint8_t>((kRtpVersion << 6) | count));
    m_bytes.push_back(type);
    m_bytes.push_back(0);
    m_bytes.push_back(0);
}

// Pads with zeros to a 32-bit boundary, then stores the length in words minus one: 28 bytes give
// 6. The report methods call it again after each block, so it must give a correct length however
// often it runs.
void RtcpCompoundWriter::EndPacket() {
    while (m_bytes.size() % 4 != 0) {
        m_bytes.push_back(0);
    }
    const size_t words = (m_bytes.size() - m_packetStart) / 4 - 1;
    WriteBe16(m_bytes.data() + m_packetStart + 2, static_cast<uint16_t>(words));
}

// Starts a new compound, dropping what the buffer held; pointers taken from Data() earlier must
// not be used afterwards.
void RtcpCompoundWriter::BeginSenderReport(uint32_t ssrc, const RtcpSenderInfo& info) {
    m_bytes.clear();
    m_bytes.reserve(128);
    BeginPacket(kRtcpSR, 0);
    Put32(ssrc);
    Put32(static_cast<uint32_t>(info.ntp_timestamp >> 32));
    Put32(static_cast<uint32_t>(info.ntp_timestamp));
    Put32(info.rtp_timestamp);
    Put32(info.packet_count);
    Put32(info.octet_count);
    EndPacket();
}

void RtcpCompoundWriter::BeginReceiverReport(uint32_t ssrc) {
    m_bytes.clear();
    m_bytes.reserve(128);
    BeginPacket(kRtcpRR, 0);
    Put32(ssrc);
    EndPacket();
}

// Needs a Begin call first and must come before AddCname or AddBye: those move m_packetStart and
// m_countOffset to their own packet, and a block added then would be counted there.
void RtcpCompoundWriter::AddReportBlock(const RtcpReportBlock& block) {
    uint8_t& first = m_bytes[m_countOffset];
    const uint8_t count = first & 0x1f;
    if (count >= kRtcpMaxReportBlocks) {
        return;
    }
    // Stored before the first Put32, which may reallocate the vector and leave this reference
    // dangling.
    first = static_cast<uint8_t>((first & 0xe0) | (count + 1));
    Put32(block.ssrc);
    // Clamp the signed 24-bit count (RFC 3550 6.4.1).
    int32_t lost = block.cumulative_lost;
    lost = lost > 0x7fffff ? 0x7fffff : (lost < -0x800000 ? -0x800000 : lost);
    // Fraction in the top octet, count in the lower 24 bits: fraction 64 with a loss of -1 gives
    // 0x40ffffff.
    Put32((static_cast<uint32_t>(block.fraction_lost) << 24) |
          (static_cast<uint32_t>(lost) & 0xffffffu));
    Put32(block.highest_sequence);
    Put32(block.jitter);
    Put32(block.last_sr);
    Put32(block.delay_since_last_sr);
    // Rewrites the length for the grown packet: an SR with one block is 52 bytes, so 12.
    EndPacket();
}

// The item length is a single octet, so longer names are cut to 255 bytes. A 5-byte name fills 4 +
// 4 + 2 + 5 + 1 = 16 bytes exactly; a 6-byte name gives 17, padded to 20.
void RtcpCompoundWriter::AddCname(uint32_t ssrc, std::string_view cname) {
    const size_t length = cname.size() > 255 ? 255 : cname.size();
    BeginPacket(kRtcpSDES, 1);
    Put32(ssrc);
    m_bytes.push_back(kSdesCname);
    m_bytes.push_back(static_cast<uint8_t>(length));
    m_bytes.insert(m_bytes.end(), cname.begin(), cname.begin() + static_cast<ptrdiff_t>(length));
    // The null item ends the chunk; at least one zero octet, then to 32 bits.
    m_bytes.push_back(0);
    EndPacket();
}

// An empty reason leaves out the length octet too, giving an 8-byte packet.
void RtcpCompoundWriter::AddBye(uint32_t ssrc, std::string_view reason) {
    BeginPacket(kRtcpBYE, 1);
    Put32(ssrc);
    if (!reason.empty()) {
        const size_t length = reason.size() > 255 ? 255 : reason.size();
        m_bytes.push_back(static_cast<uint8_t>(length));
        m_bytes.insert(m_bytes.end(), reason.begin(), reason.begin() + static_cast<ptrdiff_t>(length));
    }
    EndPacket();
}

}  // namespace qzrtp
