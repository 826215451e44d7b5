// Received RTP of a call: each packet of the call's session, read in the
// frame tick, and the packets the UDP switch relays. The sender is judged
// first (QZRTPSenderLatch), then the packet goes to the jitter buffer or,
// as a telephone event, to the channel's DTMF control.
#include <cstdio>

#include "media/rtp/QRTPPacket.h"
#include "platform/tick.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/QZRfc2833Sink.h"
#include "sip/QZSIPServerSettings.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZDTMFControl.h"

namespace QZSIPAPI {

namespace {

// The sizes of a telephone-event packet (12-byte header, 4-byte event,
// with or without a 2-byte extra) that count as DTMF even under another
// payload type.
bool LooksLikeTelephoneEvent(size_t packetLength) {
    return packetLength == 16 || packetLength == 18;
}

} // namespace

bool CQZSIPAPICC::AcceptsRTPFrom(const char* senderIP, uint16_t senderPort) {
    using Verdict = QZRTPSenderLatch::Verdict;
    switch (m_Media.m_SenderLatch.Judge(senderIP, senderPort, qzplat::tick_now())) {
    case Verdict::Drop: return false;
    case Verdict::Switched: {
        // The signalling side reads and renews the peer under the channel
        // mutex; a switch happens once per peer, so the media side may wait.
        QZAPI::CMutexLock lock(GetChannelMutex());
        const std::string expectedIP = m_RemoteAddr.rtp_address;
        const uint16_t expectedPort = m_RemoteAddr.rtp_port;
        m_RemoteAddr.rtp_address = m_Media.m_SenderLatch.PeerIP();
        m_RemoteAddr.rtp_port = m_Media.m_SenderLatch.PeerPort();
        m_bSwitchRTPSender = 1;
        WriteLog(QZAPI::QZ_LOG_ERROR,
                 "Expected RTP Packet from %s:%d, but the real sender is %s:%d! Switched to "
                 "send real address RTP packet!",
                 expectedIP.c_str(), expectedPort, senderIP, senderPort);
        return true;
    }
    case Verdict::Accept:
        if (m_Media.m_SenderLatch.IsConfirmed()) m_bRTPSenderConfirmed = 1;
        return true;
    }
    return false;
}

bool CQZSIPAPICC::IsReceiving() const {
    return m_nAudioDirection == QZ_SDP_SENDRECV || m_nAudioDirection == QZ_SDP_RECVONLY;
}

void CQZSIPAPICC::OnRTPFrame(const QRTP::QRTPPacket& packet, const char* senderIP,
                             uint16_t senderPort) {
    if (m_nReadCount >= QZSIPCallMedia::kMaxPacketsPerTick) {
        ++m_Media.m_nDroppedByLimit;
        return;
    }
    if (!AcceptsRTPFrom(senderIP, senderPort) || !IsReceiving()) return;
    const int32_t payloadType = packet.GetPayloadType();
    const uint16_t sequence = packet.GetSequenceNumber();
    const uint32_t timestamp = packet.GetTimestamp();
    const int32_t payloadLength = static_cast<int32_t>(packet.GetPayloadLength());
    if (payloadType == m_pAudioFormat->payload_type && payloadType != m_nDTMFPayload) {
        ++m_nReadCount;
        m_Media.m_dwLastRTPTick = qzplat::tick_now();
        m_Media.m_bAudioHeard = true;
        if (QZAPI::QZ_JB_PutFrame(m_Media.m_hRxJitterBuffer.get(), sequence, timestamp,
                                  packet.GetPayloadData(), payloadLength) == 0) {
            WriteLog(QZAPI::QZ_LOG_ERROR, "Frame(%u, %u, %d) cannot be added into RxJB!",
                     static_cast<unsigned>(sequence), timestamp, payloadLength);
        }
        return;
    }
    const size_t packetLength = packet.GetPacketLength();
    if (payloadType != m_nDTMFPayload) {
        const bool dtmfLike =
            LooksLikeTelephoneEvent(packetLength) &&
            (payloadType == 101 || payloadType == GetSettings().defaultDTMFPayload);
        if (!dtmfLike) {
            WriteLog(QZAPI::QZ_LOG_ERROR,
                     "Frame(Seq:%u, TS:%u, Payload:%d, PacketLen:%d, PayloadLen:%d) cannot be "
                     "added into RxJB becasue it is expecting %d payload type!",
                     static_cast<unsigned>(sequence), timestamp, payloadType,
                     static_cast<int>(packetLength), payloadLength, m_pAudioFormat->payload_type);
            return;
        }
        WriteLog(QZAPI::QZ_LOG_WARNING, "Frame(%u, %u, %d, %d) is regarded as DTMF payload type",
                 static_cast<unsigned>(sequence), timestamp, payloadType,
                 static_cast<int>(packetLength));
    }
    OnRTPDTMFPayload(packet.GetPacketData(), static_cast<int32_t>(packetLength),
                     packet.GetPayloadData(), payloadLength, payloadType, sequence, timestamp,
                     packet.HasMarker());
}

void CQZSIPAPICC::OnRTPDTMFPayload(const uint8_t* packet, int32_t packetLength,
                                   const uint8_t* payload, int32_t payloadLength,
                                   int32_t payloadType, uint16_t sequence, uint32_t timestamp,
                                   bool marker) {
    WriteLog(QZAPI::QZ_LOG_DETAIL,
             "RTP DTMF RAW Data(%d Bytes) - Payload:%d Seq:%u TimeStamp:%u PayloadLength:%d",
             packetLength, payloadType, static_cast<unsigned>(sequence), timestamp, payloadLength);
    for (int32_t i = 0; i + 3 < packetLength; i += 4) {
        WriteLog(QZAPI::QZ_LOG_DETAIL, "%02X %02X %02X %02X", packet[i], packet[i + 1],
                 packet[i + 2], packet[i + 3]);
    }
    ++m_nReadCount;
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    auto* sink = channel != nullptr ? dynamic_cast<QZRfc2833Sink*>(channel->GetDTMFControl())
                                    : nullptr;
    if (sink != nullptr) sink->OnRfc2833Packet(payload, payloadLength, sequence, timestamp, marker);
}

void CQZSIPAPICC::OnRelayedRTPPacket(const uint8_t* data, int32_t length, const char* sourceIP,
                                     uint16_t sourcePort) {
    constexpr int32_t kHeader = 12;
    if (data == nullptr || length <= kHeader || (data[0] >> 6) != 2) return;
    QZAPI::CMutexLock lock(GetChannelMutex());
    // Only the call's own peer may press keys.
    if (sourceIP == nullptr || m_RemoteAddr.rtp_address != sourceIP ||
        m_RemoteAddr.rtp_port != sourcePort) {
        return;
    }
    const int32_t payloadType = data[1] & 0x7F;
    const uint16_t sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
    const uint32_t timestamp = (static_cast<uint32_t>(data[4]) << 24) |
                               (static_cast<uint32_t>(data[5]) << 16) |
                               (static_cast<uint32_t>(data[6]) << 8) | data[7];
    if (IsReceiving() && payloadType == m_nDTMFPayload) {
        OnRTPDTMFPayload(data, length, data + kHeader, length - kHeader, payloadType, sequence,
                         timestamp, (data[1] & 0x80) != 0);
    }
}

} // namespace QZSIPAPI
