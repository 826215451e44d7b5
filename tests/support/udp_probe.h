#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// A plain UDP socket on 127.0.0.1 for tests that look at datagrams on the
// wire: bound to a free port (or the port after another probe's), it sends
// raw bytes and receives with a time-out.

namespace qztest {

struct Datagram {
    std::vector<uint8_t> bytes;
    uint32_t from_ip = 0;  // network order
    uint16_t from_port = 0;
};

class UdpProbe {
public:
    // Binds 127.0.0.1 (or another loopback address) at port (0: any free
    // port); check IsOpen().
    explicit UdpProbe(uint16_t port = 0, uint32_t ip_host_order = 0x7f000001);
    ~UdpProbe();
    UdpProbe(const UdpProbe&) = delete;
    UdpProbe& operator=(const UdpProbe&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    uint16_t Port() const { return m_port; }
    bool SendTo(uint16_t port, const void* data, size_t length, uint32_t ip_host_order = 0x7f000001);
    bool SendTo(uint16_t port, std::string_view bytes) {
        return SendTo(port, bytes.data(), bytes.size());
    }
    std::optional<Datagram> Receive(int timeout_ms);
    // Everything that arrives within the time-out, stopping after max.
    std::vector<Datagram> ReceiveAll(int timeout_ms, size_t max);

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// How many datagrams wait on a UDP socket, counted without taking any (a
// peek that walks the queue); -1 when the kernel cannot peek that way.
int QueuedDatagrams(int fd);

// Two probes on consecutive ports, as an RTP peer with its RTCP port.
struct UdpProbePair {
    UdpProbePair();
    std::optional<UdpProbe> rtp;
    std::optional<UdpProbe> rtcp;
    bool IsOpen() const { return rtp && rtcp && rtp->IsOpen() && rtcp->IsOpen(); }
};

}  // namespace qztest
