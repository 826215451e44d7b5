/*
 * Opens TCP stream descriptors through the shared non-blocking creation helper.
 */
#include "base/CTCPSocket.h"

#include "base/CreateSocket.h"

namespace QZAPI {

bool CTCPSocket::Create() { return CreateNonBlocking(*this, SOCK_STREAM, "tcp"); }

}  // namespace QZAPI
