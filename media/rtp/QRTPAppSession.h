#pragma once

#include "media/rtp/rtp_session.h"

namespace QRTP {

class QRTPSession;

// The RTP session of one QRTPSession: forwards the per-packet hook to its
// owner with the packet's own sender as dotted text and port. Owned by the
// QRTPSession it points back to.
class QRTPAppSession : public qzrtp::RtpSession {
public:
    explicit QRTPAppSession(QRTPSession* owner) : m_pOwner(owner) {}
    ~QRTPAppSession() override;

protected:
    void OnRTPPacket(qzrtp::RtpPacket* packet, double receive_time,
                     const qzrtp::RtpIPv4Address& sender) override;

private:
    QRTPSession* m_pOwner;
};

}  // namespace QRTP
