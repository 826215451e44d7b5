#pragma once
// Who is on the other end of a loopback TCP connection.
//
// A loopback peer is itself a socket of this host, so its owner can be
// looked up: the kernel's socket table (sock_diag over netlink, keyed on the
// exact address pair) and, when that is not available, /proc/net/tcp. The
// SO_PEERCRED option answers only for local (Unix) sockets, not for TCP.

#include <optional>
#include <sys/types.h>

#include "base/CBaseSocket.h"

namespace QZAPI {

// The user id that owns the peer's socket of an accepted loopback
// connection; empty when it cannot be told.
std::optional<uid_t> LookUpLoopbackPeerUser(const CBaseSocket& accepted);

// True only when the peer's socket is known to belong to this process's
// effective user; a failed look-up answers false.
bool IsPeerOfOwnUser(const CBaseSocket& accepted);

} // namespace QZAPI
