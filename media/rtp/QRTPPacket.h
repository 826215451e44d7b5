#pragma once

#include <cstddef>
#include <cstdint>

namespace qzrtp {
class RtpPacket;
}

namespace QRTP {

// A view of one received RTP packet for the session's callbacks. It does not
// own the packet, which lives only for the callback.
class QRTPPacket {
public:
    explicit QRTPPacket(qzrtp::RtpPacket* packet) : m_pPacket(packet) {}

    bool HasExtension() const;
    bool HasMarker() const;
    int GetCSRCCount() const;
    uint32_t GetCSRC(int index) const;
    uint8_t GetPayloadType() const;
    uint32_t GetExtendedSequenceNumber() const;
    uint16_t GetSequenceNumber() const;
    uint32_t GetTimestamp() const;
    uint32_t GetSSRC() const;
    // The whole datagram, header included.
    const uint8_t* GetPacketData() const;
    const uint8_t* GetPayloadData() const;
    size_t GetPacketLength() const;
    size_t GetPayloadLength() const;
    uint16_t GetExtensionID() const;
    const uint8_t* GetExtensionData() const;
    // In bytes.
    size_t GetExtensionLength() const;
    void SetExtendedSequenceNumber(uint32_t seq);

private:
    qzrtp::RtpPacket* m_pPacket;
};

}  // namespace QRTP
