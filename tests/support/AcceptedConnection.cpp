/*
 * Connects a TcpPeer to a loopback listener on a port the system picks, then waits for the accept;
 * ok stays false on failure.
 */
#include "support/AcceptedConnection.h"

namespace qztest {

AcceptedConnection::AcceptedConnection() {
    uint32_t address = 0;
    uint16_t port = 0;
    if (!listener.Create() || !listener.Bind(0, "127.0.0.1") || !listener.Listen(1) ||
        !listener.GetLocalAddress(address, port))
        return;
    peer = std::make_unique<TcpPeer>(port);
    ok = peer->connected() && WaitUntil([&] { return listener.Accept(accepted); });
}

} // namespace qztest
