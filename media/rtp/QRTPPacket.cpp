/*
 * Forwards every call to the wrapped RTP packet, with nothing copied, cached or checked here. The
 * packet pointer must therefore be non-null and still alive at each call, which rules out keeping
 * a wrapper after the callback returns.
 */
#include "media/rtp/QRTPPacket.h"

#include "media/rtp/rtp_packet.h"

namespace QRTP {

bool QRTPPacket::HasExtension() const { return m_pPacket->HasExtension(); }
bool QRTPPacket::HasMarker() const { return m_pPacket->HasMarker(); }
int QRTPPacket::GetCSRCCount() const { return m_pPacket->GetCSRCCount(); }
// The index is passed on unchecked; RTP numbers the entries from 0, so stay below GetCSRCCount.
uint32_t QRTPPacket::GetCSRC(int index) const { return m_pPacket->GetCSRC(index); }
uint8_t QRTPPacket::GetPayloadType() const { return m_pPacket->GetPayloadType(); }
// In RTP the upper 16 bits count wraps of the sequence number: after one wrap, number 5 is
// extended number 65541.
uint32_t QRTPPacket::GetExtendedSequenceNumber() const {
    return m_pPacket->GetExtendedSequenceNumber();
}
uint16_t QRTPPacket::GetSequenceNumber() const { return m_pPacket->GetSequenceNumber(); }
uint32_t QRTPPacket::GetTimestamp() const { return m_pPacket->GetTimestamp(); }
uint32_t QRTPPacket::GetSSRC() const { return m_pPacket->GetSSRC(); }
const uint8_t* QRTPPacket::GetPacketData() const { return m_pPacket->GetPacketData(); }
const uint8_t* QRTPPacket::GetPayloadData() const { return m_pPacket->GetPayloadData(); }
size_t QRTPPacket::GetPacketLength() const { return m_pPacket->GetPacketLength(); }
size_t QRTPPacket::GetPayloadLength() const { return m_pPacket->GetPayloadLength(); }
uint16_t QRTPPacket::GetExtensionID() const { return m_pPacket->GetExtensionID(); }
const uint8_t* QRTPPacket::GetExtensionData() const { return m_pPacket->GetExtensionData(); }
size_t QRTPPacket::GetExtensionLength() const { return m_pPacket->GetExtensionLength(); }
// Changes the underlying packet, so other views of it see the new number too.
void QRTPPacket::SetExtendedSequenceNumber(uint32_t seq) {
    m_pPacket->SetExtendedSequenceNumber(seq);
}

}  // namespace QRTP
