#pragma once
#include "base/CBaseSocket.h"

namespace QZAPI {

// Log lines shared by the socket threads.

// Level 3 with_peer ("%s:%d ...") filled with the peer's address and port,
// or level 1 without_peer when the peer is unknown.
void LogPeerEvent(const CBaseSocket& socket, const char* with_peer, const char* without_peer);

// Level 1: a readable socket whose pending byte count cannot be read; uses
// the thread's last socket error.
void LogPendingBytesError();

}  // namespace QZAPI
