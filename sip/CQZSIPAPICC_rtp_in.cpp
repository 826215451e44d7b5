// Received RTP of a call: each packet of the call's session, read in the
// frame tick, and the packets the UDP switch relays. The sender is judged
// first (QZRTPSenderLatch), then the packet goes to the jitter buffer or,
// as a telephone event, to the channel's DTMF control: from the tick by way
// of the server thread, from the switch at once.
#include <algorithm>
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

// Returns whether the packet may be used. On a switch the sending side is pointed at the real
// sender right away, while the signalling side learns of it through a posted report.
bool CQZSIPAPICC::AcceptsRTPFrom(const char* senderIP, uint16_t senderPort) {
    using Verdict = QZRTPSenderLatch::Verdict;
    switch (m_Media.m_SenderLatch.Judge(senderIP, senderPort, qzplat::tick_now())) {
    case Verdict::Drop: return false;
    case Verdict::Switched: {
        // The expected address and port are copied before they are overwritten, because the log
        // line below names both the old and the new peer.
        const std::string expectedIP = m_Media.m_RemoteRTPAddress;
        const uint16_t expectedPort = m_Media.m_nRemoteRTPPort;
        m_Media.m_RemoteRTPAddress = m_Media.m_SenderLatch.PeerIP();
        m_Media.m_nRemoteRTPPort = m_Media.m_SenderLatch.PeerPort();
        m_Media.m_bSwitchRTPSender = true;
        WriteLog(QZAPI::QZ_LOG_ERROR,
                 "Expected RTP Packet from %s:%d, but the real sender is %s:%d! Switched to "
                 "send real address RTP packet!",
                 expectedIP.c_str(), expectedPort, senderIP, senderPort);
        // Signalling names the learned peer from now on too.
        QZSIPMediaReport report;
        report.kind = QZSIPMediaReport::Kind::PeerSwitched;
        report.address = m_Media.m_RemoteRTPAddress;
        report.port = m_Media.m_nRemoteRTPPort;
        PostMediaReport(std::move(report));
        return true;
    }
    case Verdict::Accept:
        // A packet can be accepted before the latch has confirmed its sender, so the flag is
        // raised only once IsConfirmed says so.
        if (m_Media.m_SenderLatch.IsConfirmed()) m_Media.m_bRTPSenderConfirmed = true;
        return true;
    }
    // Reached only by a value outside the three verdicts, which counts as a drop.
    return false;
}

// The direction is seen from our side: sendrecv and recvonly let packets in, while sendonly,
// inactive or a direction not yet agreed shut them out.
bool CQZSIPAPICC::IsReceiving() const {
    return m_nAudioDirection == QZ_SDP_SENDRECV || m_nAudioDirection == QZ_SDP_RECVONLY;
}

// Sorts one packet of the session into audio, telephone event or neither. Audio goes straight into
// the jitter buffer; an event is copied into a report and handled later.
void CQZSIPAPICC::OnRTPFrame(const QRTP::QRTPPacket& packet, const char* senderIP,
                             uint16_t senderPort) {
    // Beyond the limit a packet is only counted. It does not reach the sender latch either, so it
    // cannot cause a switch of peer.
    if (m_Media.m_nReadCount >= QZSIPCallMedia::kMaxPacketsPerTick) {
        ++m_Media.m_nDroppedByLimit;
        return;
    }
    // The sender is judged before the direction is tested, so a peer's new address is still
    // learned while the call is on hold.
    if (!AcceptsRTPFrom(senderIP, senderPort) || !IsReceiving()) return;
    const int32_t payloadType = packet.GetPayloadType();
    const uint16_t sequence = packet.GetSequenceNumber();
    const uint32_t timestamp = packet.GetTimestamp();
    const int32_t payloadLength = static_cast<int32_t>(packet.GetPayloadLength());
    // Read once, so that the tests below all compare with the same number. It is -1 when no
    // telephone-event type was agreed, which no RTP payload type can equal.
    const int32_t dtmfPayload = m_nDTMFPayload;
    // If audio and telephone events share one number, the packet is treated as an event.
    if (payloadType == m_Media.m_Format.payload_type && payloadType != dtmfPayload) {
        // Only packets that are used count towards the limit; those from a wrong sender or with an
        // unexpected payload type do not.
        ++m_Media.m_nReadCount;
        // Only audio refreshes this tick and the heard flag; telephone events leave both alone.
        m_Media.m_dwLastRTPTick = qzplat::tick_now();
        m_Media.m_bAudioHeard = true;
        // A result of 0 means the buffer refused the frame, which is then logged and lost.
        if (QZAPI::QZ_JB_PutFrame(m_Media.m_hRxJitterBuffer.get(), sequence, timestamp,
                                  packet.GetPayloadData(), payloadLength) == 0) {
            WriteLog(QZAPI::QZ_LOG_ERROR, "Frame(%u, %u, %d) cannot be added into RxJB!",
                     static_cast<unsigned>(sequence), timestamp, payloadLength);
        }
        return;
    }
    const size_t packetLength = packet.GetPacketLength();
    if (payloadType != dtmfPayload) {
        // Rescues digits sent under a number that was not agreed. With 96 agreed, a 16-byte packet
        // of type 101 passes as an event, while a 172-byte packet of type 101 is logged and
        // dropped.
        const bool dtmfLike =
            LooksLikeTelephoneEvent(packetLength) &&
            (payloadType == 101 || payloadType == GetSettings().defaultDTMFPayload);
        if (!dtmfLike) {
            WriteLog(QZAPI::QZ_LOG_ERROR,
                     "Frame(Seq:%u, TS:%u, Payload:%d, PacketLen:%d, PayloadLen:%d) cannot be "
                     "added into RxJB becasue it is expecting %d payload type!",
                     static_cast<unsigned>(sequence), timestamp, payloadType,
                     static_cast<int>(packetLength), payloadLength, m_Media.m_Format.payload_type);
            return;
        }
        WriteLog(QZAPI::QZ_LOG_WARNING, "Frame(%u, %u, %d, %d) is regarded as DTMF payload type",
                 static_cast<unsigned>(sequence), timestamp, payloadType,
                 static_cast<int>(packetLength));
    }
    LogTelephoneEventPacket(packet.GetPacketData(), static_cast<int32_t>(packetLength),
                            payloadType, sequence, timestamp, payloadLength);
    ++m_Media.m_nReadCount;
    QZSIPMediaReport report;
    report.kind = QZSIPMediaReport::Kind::TelephoneEvent;
    const uint8_t* payload = packet.GetPayloadData();
    // The report gets its own copy, because it is read after this call has returned. The length is
    // held between 0 and kPayloadSize, so a longer payload is cut.
    report.payload.assign(payload, payload + std::clamp(payloadLength, 0,
                                                        RTPDTMFPacket::kPayloadSize));
    report.sequence = sequence;
    report.timestamp = timestamp;
    report.marker = packet.HasMarker();
    PostMediaReport(std::move(report));
}

void CQZSIPAPICC::LogTelephoneEventPacket(const uint8_t* packet, int32_t packetLength,
                                          int32_t payloadType, uint16_t sequence,
                                          uint32_t timestamp, int32_t payloadLength) {
    WriteLog(QZAPI::QZ_LOG_DETAIL,
             "RTP DTMF RAW Data(%d Bytes) - Payload:%d Seq:%u TimeStamp:%u PayloadLength:%d",
             packetLength, payloadType, static_cast<unsigned>(sequence), timestamp, payloadLength);
    // Prints whole groups of four bytes: a 16-byte packet gives four lines, and an 18-byte packet
    // gives the same four without its last two bytes.
    for (int32_t i = 0; i + 3 < packetLength; i += 4) {
        WriteLog(QZAPI::QZ_LOG_DETAIL, "%02X %02X %02X %02X", packet[i], packet[i + 1],
                 packet[i + 2], packet[i + 3]);
    }
}

void CQZSIPAPICC::DeliverTelephoneEvent(const uint8_t* payload, int32_t payloadLength,
                                        uint16_t sequence, uint32_t timestamp, bool marker) {
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    // The cast finds out whether the channel's DTMF control takes RFC 2833 packets. With another
    // kind of control, or with no channel, the event is dropped silently.
    auto* sink = channel != nullptr ? dynamic_cast<QZRfc2833Sink*>(channel->GetDTMFControl())
                                    : nullptr;
    if (sink != nullptr) sink->OnRfc2833Packet(payload, payloadLength, sequence, timestamp, marker);
}

void CQZSIPAPICC::OnRelayedRTPPacket(const uint8_t* data, int32_t length, const char* sourceIP,
                                     uint16_t sourcePort) {
    constexpr int32_t kHeader = 12;
    // At least one byte must follow the 12-byte header, which also covers the fixed offsets read
    // below. The top two bits of the first byte are the RTP version: 0x80 gives 2.
    if (data == nullptr || length <= kHeader || (data[0] >> 6) != 2) return;
    QZAPI::CMutexLock lock(GetChannelMutex());
    // Only the call's own peer may press keys.
    if (sourceIP == nullptr || m_RemoteAddr.rtp_address != sourceIP ||
        m_RemoteAddr.rtp_port != sourcePort) {
        return;
    }
    // The low seven bits are the payload type and the top bit is the marker: 0xE5 is type 101 with
    // the marker set.
    const int32_t payloadType = data[1] & 0x7F;
    // RTP numbers are big-endian, so the bytes 0x12 0x34 make 0x1234, whatever the byte order of
    // the host.
    const uint16_t sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
    const uint32_t timestamp = (static_cast<uint32_t>(data[4]) << 24) |
                               (static_cast<uint32_t>(data[5]) << 16) |
                               (static_cast<uint32_t>(data[6]) << 8) | data[7];
    // Just the agreed type counts here; the check by packet size in OnRTPFrame has no counterpart.
    // Other relayed packets are ignored, as their audio does not enter this call's jitter buffer.
    if (IsReceiving() && payloadType == m_nDTMFPayload) {
        LogTelephoneEventPacket(data, length, payloadType, sequence, timestamp, length - kHeader);
        DeliverTelephoneEvent(data + kHeader, length - kHeader, sequence, timestamp,
                              (data[1] & 0x80) != 0);
    }
}

} // namespace QZSIPAPI
