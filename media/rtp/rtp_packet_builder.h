#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qzrtp {

// Builds outgoing RTP packets of one session (RFC 3550 section 5.1). Each
// build writes header and payload into its own buffer and then advances the
// sequence number by one and the timestamp by the increment. It also keeps
// the sender counts and the timestamp-to-wall-clock pair a sender report
// needs. Not thread-safe: the session locks around it.
class RtpPacketBuilder {
public:
    explicit RtpPacketBuilder(size_t max_packet_bytes);

    void SetMaxPacketBytes(size_t bytes) { m_maxPacketBytes = bytes; }
    // Random SSRC, first sequence number and first timestamp.
    void Reset();
    // Starts over with a given SSRC (after an SSRC collision).
    void ChangeSSRC(uint32_t ssrc) { m_ssrc = ssrc; }

    void SetDefaultPayloadType(uint8_t pt) { m_defaultPayloadType = pt; }
    void SetDefaultMark(bool mark) { m_defaultMark = mark; }
    void SetDefaultTimestampIncrement(uint32_t inc) { m_defaultIncrement = inc; }
    uint8_t GetDefaultPayloadType() const { return m_defaultPayloadType; }
    bool GetDefaultMark() const { return m_defaultMark; }
    uint32_t GetDefaultTimestampIncrement() const { return m_defaultIncrement; }

    // Returns 0 or a negative code. now is the monotonic time of the build.
    int Build(const void* payload, size_t length, uint8_t pt, bool mark, uint32_t increment,
              double now);
    // As Build, with a header extension of ext_words 32-bit words.
    int BuildEx(const void* payload, size_t length, uint8_t pt, bool mark, uint32_t increment,
                uint16_t ext_id, const void* ext_data, size_t ext_words, double now);

    const uint8_t* GetPacket() const { return m_buffer.data(); }
    size_t GetPacketLength() const { return m_length; }

    uint32_t GetSSRC() const { return m_ssrc; }
    uint16_t GetSequenceNumber() const { return m_sequence; }
    uint32_t GetTimestamp() const { return m_timestamp; }
    uint32_t GetPacketCount() const { return m_packetCount; }
    uint32_t GetPayloadOctetCount() const { return m_octetCount; }
    // The RTP timestamp that corresponds to the monotonic time `now`, from the
    // last packet built (RFC 3550 section 6.4.1: an SR's RTP timestamp).
    uint32_t TimestampAt(double now, double timestamp_unit) const;
    bool HasBuiltPacket() const { return m_lastBuildTime >= 0; }

private:
    int BuildPacket(const void* payload, size_t length, uint8_t pt, bool mark, uint32_t increment,
                    bool with_extension, uint16_t ext_id, const void* ext_data, size_t ext_words,
                    double now);

    size_t m_maxPacketBytes;
    std::vector<uint8_t> m_buffer;
    size_t m_length = 0;
    uint32_t m_ssrc = 0;
    uint16_t m_sequence = 0;
    uint32_t m_timestamp = 0;
    uint8_t m_defaultPayloadType = 0;
    bool m_defaultMark = false;
    uint32_t m_defaultIncrement = 0;
    uint32_t m_packetCount = 0;
    uint32_t m_octetCount = 0;
    uint32_t m_lastTimestamp = 0;
    double m_lastBuildTime = -1;
};

}  // namespace qzrtp
