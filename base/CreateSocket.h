#pragma once
#include "base/CBaseSocket.h"

namespace QZAPI {

// The shared body of CTCPSocket::Create and CUDPSocket::Create: closes an
// open descriptor, opens a new IPv4 one of the type, makes it non-blocking;
// state 1. False (descriptor closed) when a step fails.
bool CreateNonBlocking(CBaseSocket& socket, int type, const char* protocol);

}  // namespace QZAPI
