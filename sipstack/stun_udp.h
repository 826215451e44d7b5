#pragma once
// The STUN module's own UDP: blocking IPv4 sockets opened, read and
// written directly, server texts read into addresses, and random numbers.
// Failures write their texts to standard error (some only with verbose).

#include <cstddef>
#include <cstdint>
#include <string>

#include "sipstack/stun_message.h"

namespace QZSIPAPI {

// One bound UDP socket; closes its descriptor when it goes.
class StunSocket {
  public:
    StunSocket() = default;
    explicit StunSocket(int fd) : m_fd(fd) {}
    ~StunSocket() { Close(); }
    StunSocket(StunSocket&& other) noexcept : m_fd(other.Release()) {}
    StunSocket& operator=(StunSocket&& other) noexcept;
    StunSocket(const StunSocket&) = delete;
    StunSocket& operator=(const StunSocket&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Close();

  private:
    int m_fd = -1;
};

// A socket bound to the port on the interface (0: all local addresses);
// not open on failure.
StunSocket StunOpenPort(uint16_t port, uint32_t interfaceIp, bool verbose);

// One datagram into buffer; length holds the buffer size in and the
// datagram's size out. A datagram that leaves no room for a terminating
// zero byte is refused. True with the source address.
bool StunReceiveMessage(const StunSocket& socket, uint8_t* buffer, size_t& length,
                        uint32_t& sourceIp, uint16_t& sourcePort, bool verbose);

// True when every byte went out.
bool StunSendMessage(const StunSocket& socket, const uint8_t* data, size_t length, uint32_t ip,
                     uint16_t port, bool verbose);

// "host[:port]" with a dotted IPv4 address or a name (its first IPv4
// address); a missing or malformed port gives the default. The port must
// lie from 1024 to 65534.
bool StunResolveAddress(const std::string& text, uint32_t& ip, uint16_t& port,
                        uint16_t defaultPort);

// StunResolveAddress with the default port 3478; on failure the port
// becomes 0xFFFF.
bool StunParseServerAddress(const std::string& text, StunAddress& address);

uint32_t StunRandom32();
// 0x4000 to 0x7FFF.
uint16_t StunRandomPort();

// True when the address is one of this host's interface addresses
// (loopback included): who is seen with one is not behind a NAT. A bind
// test would not do, since Linux can bind addresses it does not own.
bool StunIsLocalAddress(uint32_t ip);

// Dotted text of a host-order address.
std::string StunAddressText(uint32_t ip);

}  // namespace QZSIPAPI
