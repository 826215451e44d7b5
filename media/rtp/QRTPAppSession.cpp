#include "media/rtp/QRTPAppSession.h"

#include "media/rtp/QRTPPacket.h"
#include "media/rtp/QRTPSession.h"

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
    char ip[QRTPSession::kIPTextSize];
    qzrtp::FormatDottedIPv4(sender.ip, ip, sizeof ip);
    QRTPPacket wrapped(packet);
    m_pOwner->OnRTPPacket(&wrapped, ip, sender.port);
}

}  // namespace QRTP
