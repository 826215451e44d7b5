#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes a classic pcap file of UDP/IPv4 datagrams, each wrapped in
// Ethernet, IPv4 and UDP headers, so tests can hand what they saw on a
// socket to a real decoder (tshark -r) without capture rights.

namespace qztest {

class PcapWriter {
public:
    explicit PcapWriter(const std::string& path);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    // Addresses in host byte order; time in microseconds since the epoch.
    void Add(uint32_t src_ip, uint16_t src_port, uint32_t dst_ip, uint16_t dst_port,
             const std::vector<uint8_t>& payload, uint64_t time_us);

private:
    std::FILE* m_file = nullptr;
    uint16_t m_ipId = 1;
};

// Microseconds since the epoch, for record times.
uint64_t WallClockMicros();

}  // namespace qztest
