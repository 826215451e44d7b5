#pragma once

#include <cstdint>

#include "media/rtp/rtp_address.h"

namespace qzrtp {

// One non-blocking, close-on-exec UDP/IPv4 socket; closes in its destructor.
// Move-only.
class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket() { Close(); }
    UdpSocket(UdpSocket&& other) noexcept : m_fd(other.m_fd), m_bound(other.m_bound) {
        other.m_fd = -1;
        other.m_bound = {};
    }
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Opens and binds; false (and closed) when either fails. No SO_REUSEADDR:
    // two sessions must never share a port.
    bool Bind(const RtpIPv4Address& local);
    // Opens a socket bound to nothing yet (closing one held before); false
    // when none can be opened.
    bool Open();
    // Binds this open, unbound socket; false (and closed) when it fails.
    bool BindOpen(const RtpIPv4Address& local);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // The bound address; port 0 when not bound. A port named to the bind is
    // known without asking the kernel.
    RtpIPv4Address LocalAddress() const;

private:
    int m_fd = -1;
    RtpIPv4Address m_bound{};  // as bound, when its port was named
};

}  // namespace qzrtp
