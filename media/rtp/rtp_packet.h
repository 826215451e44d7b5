#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/rtp/rtp_address.h"
#include "media/rtp/rtp_header.h"

namespace qzrtp {

// One received RTP packet: its own copy of the datagram, the parsed header,
// the extended sequence number the source table gave it, the address it came
// from and its arrival time. Owned by the session's source table until the
// reader deletes it; records are recycled, so steady-state receive does not
// allocate.
class RtpPacket {
public:
    // Copies and parses a datagram; the packet keeps its previous contents
    // when the result is not kOk.
    RtpParseResult Assign(const uint8_t* data, size_t length, const RtpIPv4Address& sender,
                          double receive_time);

    bool HasExtension() const { return m_header.has_extension; }
    bool HasMarker() const { return m_header.marker; }
    int GetCSRCCount() const { return m_header.csrc_count; }
    uint32_t GetCSRC(int index) const { return m_header.Csrc(index); }
    uint8_t GetPayloadType() const { return m_header.payload_type; }
    uint32_t GetExtendedSequenceNumber() const { return m_extendedSequence; }
    uint16_t GetSequenceNumber() const { return m_header.sequence; }
    void SetExtendedSequenceNumber(uint32_t seq) { m_extendedSequence = seq; }
    uint32_t GetTimestamp() const { return m_header.timestamp; }
    uint32_t GetSSRC() const { return m_header.ssrc; }
    const uint8_t* GetPacketData() const { return m_header.packet; }
    const uint8_t* GetPayloadData() const { return m_header.payload; }
    size_t GetPacketLength() const { return m_header.packet_length; }
    size_t GetPayloadLength() const { return m_header.payload_length; }
    uint16_t GetExtensionID() const { return m_header.extension_id; }
    const uint8_t* GetExtensionData() const { return m_header.extension_data; }
    size_t GetExtensionLength() const { return m_header.extension_length; }

    const RtpIPv4Address& GetSenderAddress() const { return m_sender; }
    double GetReceiveTime() const { return m_receiveTime; }

private:
    std::vector<uint8_t> m_bytes;
    RtpHeaderView m_header;
    uint32_t m_extendedSequence = 0;
    RtpIPv4Address m_sender;
    double m_receiveTime = 0;
};

}  // namespace qzrtp
