#pragma once
#include <cstdint>

namespace QZAPI {

// Text of a socket error number (the WinSock numbering of platform/socket.h).
// Unknown numbers give "Winsock error code: %d" in a per-thread buffer that
// stays valid until this thread's next such call.
const char* GetWinsockErrorText(int code);

// Dotted text of an IPv4 address held in network byte order, in a per-thread
// buffer that stays valid until this thread's next call.
const char* AddrToString(uint32_t address);

}  // namespace QZAPI
