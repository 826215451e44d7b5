#pragma once
// One loopback TCP connection whose server end is a socket of the engine's
// socket layer (accepted from its own listener) and whose client end is a
// plain blocking TcpPeer.

#include "base/CTCPSocket.h"
#include "support/LoopbackPeer.h"

#include <memory>

namespace qztest {

struct AcceptedConnection {
    AcceptedConnection();

    // True when the connection was made and accepted.
    bool ok = false;
    QZAPI::CTCPSocket listener;
    QZAPI::CTCPSocket accepted;
    std::unique_ptr<TcpPeer> peer;
};

} // namespace qztest
