/*
 * Probes a port by really binding a temporary local socket, so the answer holds only for that
 * moment and reserves nothing.
 */
#include "base/PortAvailability.h"

#include "base/CTCPSocket.h"
#include "base/CUDPSocket.h"

namespace QZAPI {

bool IsUDPPortAvailable(uint16_t port, const char* address) {
    CUDPSocket socket;
    return socket.Create() && socket.Bind(port, address);
}

bool IsTCPPortAvailable(uint16_t port, const char* address) {
    CTCPSocket socket;
    if (!socket.Create())
        return false;
    const int reuse = 1;
    // Set before Bind, since the option affects only a bind that follows it.
    socket.SetOption(SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    return socket.Bind(port, address);
}

}  // namespace QZAPI
