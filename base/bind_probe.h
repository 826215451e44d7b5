#pragma once
// Why a socket cannot take its address and port, in words a user can act
// on: the port is in use, the address is not one of this host's, or the
// port needs privileges. The engine's listeners probe with this before they
// start, so a start failure names its real cause.

#include <cstdint>
#include <string>

namespace QZAPI {

enum class BindKind { Udp, Tcp };

// Binds a throw-away socket of the kind to the address ("" or "0.0.0.0":
// every address) and port, and answers why that failed: "" when it worked.
// what names the socket in the text ("SIP port", "command port").
std::string ProbeBind(BindKind kind, const char* what, const char* address, uint16_t port);

} // namespace QZAPI
