/*
 * Opens the datagram descriptor by handing this object to the shared creation routine.
 */
#include "base/CUDPSocket.h"

#include "base/CreateSocket.h"

namespace QZAPI {

bool CUDPSocket::Create() { return CreateNonBlocking(*this, SOCK_DGRAM, "udp"); }

}  // namespace QZAPI
