#include "media/rtp/QRTPAppSession.h"

#include "media/rtp/QRTPPacket.h"
#include "media/rtp/QRTPSession.h"
#include "platform/socket.h"

namespace QRTP {

QRTPAppSession::~QRTPAppSession() {
    // Stop the poll thread before the owner's callbacks can go away.
    Destroy();
}

void QRTPAppSession::OnRTPPacket(qzrtp::RtpPacket* packet, double,
                                 const qzrtp::RtpIPv4Address& sender) {
    if (m_pOwner == nullptr) {
        return;
    }
    const std::string ip = qzplat::ipv4_to_text(sender.ip);
    QRTPPacket wrapped(packet);
    m_pOwner->OnRTPPacket(&wrapped, ip.c_str(), sender.port);
}

}  // namespace QRTP
