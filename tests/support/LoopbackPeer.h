#pragma once
// Plain blocking TCP peers on 127.0.0.1 for tests of the socket threads: they
// use the system calls directly, so a test never checks the socket layer with
// itself on both ends.

#include <chrono>
#include <cstdint>
#include <string>

#include "support/udp_probe.h"
#include "support/wait_until.h"

namespace qztest {

// One blocking TCP connection to 127.0.0.1:port; closes in its destructor.
class TcpPeer {
  public:
    explicit TcpPeer(uint16_t port);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    bool connected() const { return m_fd >= 0 && m_connected; }
    int fd() const { return m_fd; }
    // Sends all bytes (no SIGPIPE); false when the connection failed.
    bool send_all(const std::string& bytes);
    // Reads until count bytes arrived or timeout passed.
    std::string receive(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when the server closed the connection within timeout.
    bool closed_by_server(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void shutdown_write();
    void close();

  private:
    int m_fd = -1;
    bool m_connected = false;
};

// A UdpProbe on a free port of 127.0.0.1, with text in and out.
class UdpPeer : public UdpProbe {
  public:
    uint16_t port() const { return Port(); }
    bool send_to(uint16_t port, const std::string& bytes) { return SendTo(port, bytes); }
    // One datagram; false when none came within timeout.
    bool receive(std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
};

// A port on 127.0.0.1 that refuses connections for as long as the test
// program runs (0 when none could be had).
uint16_t UnusedTcpPort();

}  // namespace qztest
