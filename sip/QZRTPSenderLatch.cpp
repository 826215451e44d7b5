/*
 * Judge compares each packet's sender with the one current peer and accepts, drops or adopts it.
 * Start sets that peer from the SDP and clears the timing, which then counts from the first packet
 * judged.
 */
#include "sip/QZRTPSenderLatch.h"

#include <strings.h>

namespace QZSIPAPI {

void QZRTPSenderLatch::Start(const std::string& ip, uint16_t port,
                             const std::string& signallingIP, bool learning) {
    *this = QZRTPSenderLatch();
    m_peerIP = ip;
    m_nPeerPort = port;
    m_sdpIP = ip;
    m_signallingIP = signallingIP;
    m_bLearning = learning;
}

bool QZRTPSenderLatch::IsPeer(const char* ip, uint16_t port) const {
    return port == m_nPeerPort && strcasecmp(ip, m_peerIP.c_str()) == 0;
}

bool QZRTPSenderLatch::MayLearn(const char* ip, uint32_t elapsed) const {
    if (!m_bLearning || m_bConfirmed || m_bSwitched) {
        return false;
    }
    if (elapsed < kConfirmMs || elapsed >= kLearnEndMs) {
        return false;
    }
    return strcasecmp(ip, m_signallingIP.c_str()) == 0 || strcasecmp(ip, m_sdpIP.c_str()) == 0;
}

QZRTPSenderLatch::Verdict QZRTPSenderLatch::Judge(const char* ip, uint16_t port, uint32_t now) {
    if (ip == nullptr) {
        return Verdict::Drop;
    }
    if (!m_bHeard) {
        m_bHeard = true;
        m_nFirstTick = now;
    }
    // Unsigned subtraction survives a tick wrap: first 0xFFFFFF00 and now 0x100 give 512 ms.
    const uint32_t elapsed = now - m_nFirstTick;
    if (IsPeer(ip, port)) {
        // A peer packet at 999 ms ends learning; one at 1000 ms is accepted but leaves it open.
        if (elapsed < kConfirmMs && !m_bSwitched) {
            m_bConfirmed = true;
        }
        return Verdict::Accept;
    }
    if (!MayLearn(ip, elapsed)) {
        return Verdict::Drop;
    }
    m_peerIP = ip;
    m_nPeerPort = port;
    // Bars any further switch until Start.
    m_bSwitched = true;
    return Verdict::Switched;
}

} // namespace QZSIPAPI
