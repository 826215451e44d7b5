/*
 * Writes RTP packets into one reused buffer and keeps the running state of the outgoing stream.
 * Build and BuildEx both go through BuildPacket, which checks its arguments before it changes
 * anything, so a failed build leaves the last packet and the counters as they were. The finished
 * packet must be read before the next build overwrites it.
 */
#include "media/rtp/rtp_packet_builder.h"

#include <cmath>
#include <cstring>

#include "media/rtp/rtp_errors.h"
#include "media/rtp/rtp_header.h"
#include "media/rtp/rtp_random.h"

namespace qzrtp {

RtpPacketBuilder::RtpPacketBuilder(size_t max_packet_bytes) : m_maxPacketBytes(max_packet_bytes) {
    Reset();
}

void RtpPacketBuilder::Reset() {
    m_ssrc = RandomU32();
    m_sequence = static_cast<uint16_t>(RandomU32());
    m_timestamp = RandomU32();
    m_packetCount = 0;
    m_octetCount = 0;
    m_length = 0;
    m_lastBuildTime = -1;
}

int RtpPacketBuilder::Build(const void* payload, size_t length, uint8_t pt, bool mark,
                            uint32_t increment, double now) {
    return BuildPacket(payload, length, pt, mark, increment, false, 0, nullptr, 0, now);
}

int RtpPacketBuilder::BuildEx(const void* payload, size_t length, uint8_t pt, bool mark,
                              uint32_t increment, uint16_t ext_id, const void* ext_data,
                              size_t ext_words, double now) {
    return BuildPacket(payload, length, pt, mark, increment, true, ext_id, ext_data, ext_words,
                       now);
}

int RtpPacketBuilder::BuildPacket(const void* payload, size_t length, uint8_t pt, bool mark,
                                  uint32_t increment, bool with_extension, uint16_t ext_id,
                                  const void* ext_data, size_t ext_words, double now) {
    // The payload type shares its byte with the marker in bit 7: 200 would set the marker and read
    // as 72.
    if (pt > 127) {
        return kRtpErrBadPayloadType;
    }
    if (ext_words > 0xffff) {
        return kRtpErrBadExtension;
    }
    // Two extension words take 4 + 8 = 12 bytes; with the 12-byte fixed header and 160 bytes of
    // payload the total is 184.
    const size_t ext_bytes = with_extension ? 4 + 4 * ext_words : 0;
    const size_t total = kRtpFixedHeaderBytes + ext_bytes + length;
    if ((length > 0 && payload == nullptr) || (ext_words > 0 && ext_data == nullptr)) {
        return kRtpErrNoData;
    }
    if (total > m_maxPacketBytes) {
        return kRtpErrPacketTooBig;
    }
    if (m_buffer.size() < total) {
        m_buffer.resize(total);  // grows to the largest packet once, then stays
    }
    uint8_t* p = m_buffer.data();
    p[0] = static_cast<uint8_t>((kRtpVersion << 6) | (with_extension ? 0x10 : 0));
    p[1] = static_cast<uint8_t>((mark ? 0x80 : 0) | pt);
    WriteBe16(p + 2, m_sequence);
    WriteBe32(p + 4, m_timestamp);
    WriteBe32(p + 8, m_ssrc);
    size_t offset = kRtpFixedHeaderBytes;
    if (with_extension) {
        WriteBe16(p + offset, ext_id);
        WriteBe16(p + offset + 2, static_cast<uint16_t>(ext_words));
        if (ext_words > 0) {
            std::memcpy(p + offset + 4, ext_data, 4 * ext_words);
        }
        offset += ext_bytes;
    }
    if (length > 0) {
        std::memcpy(p + offset, payload, length);
    }
    m_length = total;

    // Saved before the increment below: TimestampAt needs the timestamp this packet carried, not
    // the next one's.
    m_lastTimestamp = m_timestamp;
    m_lastBuildTime = now;
    ++m_packetCount;
    m_octetCount += static_cast<uint32_t>(length);
    ++m_sequence;
    m_timestamp += increment;
    return kRtpOk;
}

uint32_t RtpPacketBuilder::TimestampAt(double now, double timestamp_unit) const {
    if (m_lastBuildTime < 0 || timestamp_unit <= 0) {
        return m_timestamp;
    }
    const double elapsed = now - m_lastBuildTime;
    // The caller may have read its clock before another thread built a packet, so a negative
    // elapsed time counts as 0. With a unit of 1/8000 s, 0.02 s after the last build gives 160
    // ticks.
    const double ticks = elapsed > 0 ? std::floor(elapsed / timestamp_unit + 0.5) : 0;
    return m_lastTimestamp + static_cast<uint32_t>(static_cast<uint64_t>(ticks));
}

}  // namespace qzrtp
