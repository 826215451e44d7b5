/*
 * Passes readiness on: input to the owning thread, output from this socket's waiting text.
 */
#include "api/CQZNetTCPClientSideSocket.h"

#include "api/CQZNetTCPClientThread.h"

namespace QZAPI {

void CQZNetTCPClientSideSocket::OnReadable(int byte_count) {
    m_owner.ReceiveFrom(*this, byte_count);
}

void CQZNetTCPClientSideSocket::OnWritable() { m_output.SendSome(*this); }

} // namespace QZAPI
