#pragma once
#include <cstdint>

namespace QZAPI {

// True when a fresh UDP socket can bind the address (empty or null: all
// interfaces) and port right now; the socket is closed again at once. Used
// before a port is opened for good.
bool IsUDPPortAvailable(uint16_t port, const char* address);

// The same for a TCP listener (with SO_REUSEADDR, as the listeners bind, so
// a port held only by connections waiting in TIME_WAIT counts as free).
bool IsTCPPortAvailable(uint16_t port, const char* address);

}  // namespace QZAPI
