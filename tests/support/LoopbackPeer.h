#pragma once
// Plain blocking peers on 127.0.0.1 for tests of the socket threads: they use
// the system calls directly, so a test never checks the socket layer with
// itself on both ends.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace qztest {

// Polls condition every millisecond until it holds or timeout passes.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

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

// One UDP socket bound to 127.0.0.1:0; closes in its destructor.
class UdpPeer {
  public:
    UdpPeer();
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    uint16_t port() const { return m_port; }
    bool send_to(uint16_t port, const std::string& bytes);
    // One datagram; false when none came within timeout.
    bool receive(std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A port on 127.0.0.1 that nothing listens on right now.
uint16_t UnusedTcpPort();

}  // namespace qztest
