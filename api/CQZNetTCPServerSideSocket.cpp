/*
 * Queues event lines for one client and marks it once its waiting output is full.
 */
#include "api/CQZNetTCPServerSideSocket.h"

#include "api/CQZNetTCPServerThread.h"

namespace QZAPI {

void CQZNetTCPServerSideSocket::OnReadable(int byte_count) {
    m_owner.ReceiveFrom(*this, byte_count);
}

void CQZNetTCPServerSideSocket::OnWritable() { m_output.SendSome(*this); }

bool CQZNetTCPServerSideSocket::QueueEventLine(std::string_view line) {
    if (!AppendEventLine(line))
        return false;
    NotifyOutputQueued();
    return true;
}

bool CQZNetTCPServerSideSocket::AppendEventLine(std::string_view line) {
    // The mark is not cleared here, so after one refused line the client gets no later ones.
    if (m_bOverflowed.load())
        return false;
    if (m_output.Append(line))
        return true;
    m_bOverflowed.store(true);
    return false;
}

void CQZNetTCPServerSideSocket::NotePeer() {
    // A failed lookup leaves an empty address and port 0 for the log.
    if (!GetPeerAddressText(m_szPeer, sizeof m_szPeer, m_nPeerPort)) {
        m_szPeer[0] = '\0';
        m_nPeerPort = 0;
    }
}

} // namespace QZAPI
