/*
 * Passes packets from the read path on to the call control.
 */
#include "sip/QRTPSIPCCSession.h"

#include "sip/CQZSIPAPICC.h"

namespace QZSIPAPI {

void QRTPSIPCCSession::OnRTPPacket(QRTP::QRTPPacket* /*packet*/, const char* /*senderIP*/,
                                   uint16_t /*senderPort*/) {}

void QRTPSIPCCSession::OnRecvPacket(QRTP::QRTPPacket* packet, const char* senderIP,
                                    uint16_t senderPort) {
    // OnRTPFrame takes the packet by reference, so a null one must stop here.
    if (m_pCall != nullptr && packet != nullptr) {
        m_pCall->OnRTPFrame(*packet, senderIP, senderPort);
    }
}

} // namespace QZSIPAPI
