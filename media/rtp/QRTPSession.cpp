/*
 * Wraps an RTP session so that callers deal in dotted addresses and plain settings. The addresses,
 * ports and payload settings must be in place before Create, which opens the transport, adds the
 * remote address and then sets the sending defaults. Sending passes straight through to the inner
 * session. ReadPackets drains the received packets and hands them to OnRecvPacket, while Close and
 * the destructor end the session.
 */
#include "media/rtp/QRTPSession.h"

#include "base/safe_str.h"
#include "media/rtp/QRTPAppSession.h"
#include "media/rtp/QRTPPacket.h"
#include "media/rtp/rtp_errors.h"
#include "platform/socket.h"
#include "platform/tick.h"

namespace QRTP {

// Gives the seconds per RTP timestamp step for a static payload type. Types not listed, dynamic
// ones such as 96 included, get 1/8000, so a 20 ms frame spans 160 steps; type 34 at 1/90000 would
// span 1800.
double TimestampUnitForPayloadType(uint8_t payload_type) {
    switch (payload_type) {
    case 6: return 1.0 / 16000.0;
    case 10:
    case 11: return 1.0 / 44100.0;
    case 14:
    case 25:
    case 26:
    case 28:
    case 31:
    case 32:
    case 33:
    case 34: return 1.0 / 90000.0;
    case 16: return 1.0 / 11025.0;
    case 17: return 1.0 / 22050.0;
    default: return 1.0 / 8000.0;
    }
}

// The inner session receives this object while it is still being built, and only stores the
// pointer.
QRTPSession::QRTPSession()
    : m_pSession(std::make_unique<QRTPAppSession>(this)), m_nStartTick(qzplat::tick_now()) {}

QRTPSession::~QRTPSession() {
    // A subclass has closed already; this catches one that did not, before
    // the members go.
    m_pSession->Destroy();
}

void QRTPSession::SetLocalIP(const char* ip) {
    QZAPI::SafeStrCopy(m_szLocalIP, sizeof m_szLocalIP, ip != nullptr ? ip : "");
}

void QRTPSession::SetRemoteIP(const char* ip) {
    QZAPI::SafeStrCopy(m_szRemoteIP, sizeof m_szRemoteIP, ip != nullptr ? ip : "");
}

bool QRTPSession::Create() {
    qzrtp::RtpSessionParams params;
    params.SetOwnTimestampUnit(TimestampUnitForPayloadType(m_nPayloadType));
    params.SetUsePollThread(m_bUsePollThread != 0);
    params.SetAcceptOwnPackets(m_bAcceptOwnPackets != 0);

    int created = qzrtp::kRtpOk;
    if (m_AdoptedPorts.IsOpen()) {
        // Ports that are already open are moved into the session, so the local address and port
        // settings play no part on this path.
        created = m_pSession->Create(params, std::move(m_AdoptedPorts));
    } else {
        qzrtp::RtpUdpv4TransmissionParams transport;
        uint32_t local = 0;
        // A local address that does not parse leaves the bind address unset, and creation goes on.
        // The remote address below is stricter: without a valid one Create fails.
        if (qzplat::parse_ipv4(m_szLocalIP, local)) {
            transport.SetBindIP(local);
        }
        transport.SetPortbase(m_nLocalPort);
        created = m_pSession->Create(params, transport);
    }
    if (created != qzrtp::kRtpOk) {
        return false;
    }
    uint32_t remote = 0;
    if (!qzplat::parse_ipv4(m_szRemoteIP, remote) ||
        m_pSession->AddDestination({remote, m_nRemotePort}) != qzrtp::kRtpOk) {
        // Release the ports at once: a failed start must not hold them.
        m_pSession->Destroy();
        return false;
    }
    // These defaults serve the SendPacket overloads that take no payload type, mark or increment.
    m_pSession->SetDefaultPayloadType(m_nPayloadType);
    m_pSession->SetDefaultMark(m_nMark != 0);
    m_pSession->SetDefaultTimestampIncrement(m_nTimestampInc);
    // Elapsed time restarts here, so it counts from the successful start and not from
    // construction.
    m_nStartTick = qzplat::tick_now();
    return true;
}

bool QRTPSession::Close() {
    m_pSession->BYEDestroy(10.0, nullptr, 0);
    return true;
}

int QRTPSession::SendPacket(const void* data, size_t length, int repeat) {
    return m_pSession->SendPacket(data, length, repeat);
}

int QRTPSession::SendPacket(const void* data, size_t length, uint8_t payload_type, uint8_t mark,
                            uint32_t increment, int repeat) {
    return m_pSession->SendPacket(data, length, payload_type, mark != 0, increment, repeat);
}

// RTP measures header extensions in 32-bit words, so ext_words of 2 means 8 bytes of ext_data.
int QRTPSession::SendPacket(const void* data, size_t length, uint16_t ext_id,
                            const void* ext_data, size_t ext_words) {
    return m_pSession->SendPacketEx(data, length, ext_id, ext_data, ext_words);
}

int QRTPSession::SendPacket(const void* data, size_t length, uint8_t payload_type, uint8_t mark,
                            uint32_t increment, uint16_t ext_id, const void* ext_data,
                            size_t ext_words) {
    return m_pSession->SendPacketEx(data, length, payload_type, mark != 0, increment, ext_id,
                                    ext_data, ext_words);
}

// Gives -1 when the text is not an IPv4 address, otherwise the session's own result code.
int QRTPSession::AddDestination(const char* ip, uint16_t port) {
    uint32_t address = 0;
    if (!qzplat::parse_ipv4(ip, address)) {
        return -1;
    }
    return m_pSession->AddDestination({address, port});
}

int QRTPSession::DeleteDestination(const char* ip, uint16_t port) {
    uint32_t address = 0;
    if (!qzplat::parse_ipv4(ip, address)) {
        return -1;
    }
    return m_pSession->DeleteDestination({address, port});
}

void QRTPSession::ClearDestinations() {
    if (m_pSession->IsActive()) {
        m_pSession->ClearDestinations();
    }
}

// Reports the waiting packets source by source, calling OnRecvPacket on the calling thread. An
// inactive session has nothing to read, and the result is 0 in either case.
int QRTPSession::ReadPackets() {
    if (!m_pSession->IsActive()) {
        return 0;
    }
    if (m_bUsePollThread == 0) {
        // Without a poll thread nothing else in this class fetches data from the sockets, so the
        // caller has to call ReadPackets regularly.
        m_pSession->Poll();
    }
    // Each packet is reported with the address it came from, so a sender
    // check downstream judges every packet on its own.
    m_pSession->BeginDataAccess();
    if (m_pSession->GotoFirstSourceWithData()) {
        do {
            while (std::unique_ptr<qzrtp::RtpPacket> packet = m_pSession->GetNextPacket()) {
                // Dotted text fits the string's own buffer: no allocation.
                const std::string ip = qzplat::ipv4_to_text(packet->GetSenderAddress().ip);
                QRTPPacket wrapped(packet.get());
                OnRecvPacket(&wrapped, ip.c_str(), packet->GetSenderAddress().port);
                // Ownership goes back to the session once the callback returns, so neither the
                // wrapper nor the address text may be kept by OnRecvPacket.
                m_pSession->DeletePacket(std::move(packet));
            }
        } while (m_pSession->GotoNextSourceWithData());
    }
    // Pairs with BeginDataAccess; the callbacks above run inside that section, and an early return
    // from the loop would leave it open.
    m_pSession->EndDataAccess();
    return 0;
}

uint32_t QRTPSession::GetElapsedTime() const {
    return qzplat::tick_elapsed(qzplat::tick_now(), m_nStartTick);
}

uint16_t QRTPSession::GetBoundLocalPort() const {
    // An inactive session has no bound address to ask for, so the port is given as 0.
    return m_pSession->IsActive() ? m_pSession->GetLocalRtpAddress().port : 0;
}

}  // namespace QRTP
