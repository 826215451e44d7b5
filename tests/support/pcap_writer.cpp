/*
 * Builds each datagram's whole frame in memory and appends it to the capture file behind a 16-byte
 * record header. The file and record headers are little-endian while the network headers inside
 * the frame are big-endian, hence two sets of byte helpers. The constructor writes the file header
 * once, ahead of the records; when the file could not be opened, Add does nothing.
 */
#include "support/pcap_writer.h"

#include <chrono>

namespace qztest {

namespace {

void Le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
void Le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Be16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void Be32(std::vector<uint8_t>& out, uint32_t v) {
    Be16(out, static_cast<uint16_t>(v >> 16));
    Be16(out, static_cast<uint16_t>(v));
}

// Sums the header as big-endian 16-bit words and inverts the folded sum. The length must be even,
// since an odd last byte is not counted.
uint16_t Ipv4Checksum(const uint8_t* header, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<uint32_t>((header[i] << 8) | header[i + 1]);
    }
    // Folding can carry again, so it repeats: 0x1ffff becomes 0x10000, then 1.
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

}  // namespace

PcapWriter::PcapWriter(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {
    if (m_file == nullptr) {
        return;
    }
    std::vector<uint8_t> header;
    Le32(header, 0xa1b2c3d4);  // microsecond timestamps
    // Format version 2.4.
    Le16(header, 2);
    Le16(header, 4);
    Le32(header, 0);
    Le32(header, 0);
    // The snapshot length, the most bytes a record should hold.
    Le32(header, 65535);
    Le32(header, 1);  // Ethernet
    std::fwrite(header.data(), 1, header.size(), m_file);
}

PcapWriter::~PcapWriter() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

void PcapWriter::Add(uint32_t src_ip, uint16_t src_port, uint32_t dst_ip, uint16_t dst_port,
                     const std::vector<uint8_t>& payload, uint64_t time_us) {
    if (m_file == nullptr) {
        return;
    }
    std::vector<uint8_t> frame;
    // Ethernet: two locally administered addresses, type IPv4.
    const uint8_t dst_mac[6] = {0x02, 0, 0, 0, 0, 2};
    const uint8_t src_mac[6] = {0x02, 0, 0, 0, 0, 1};
    frame.insert(frame.end(), dst_mac, dst_mac + 6);
    frame.insert(frame.end(), src_mac, src_mac + 6);
    Be16(frame, 0x0800);
    const size_t ip_start = frame.size();
    // Counts the 8-byte UDP header too: 160 payload bytes give 168 here and 188 as the IPv4 total
    // length. Both fields have 16 bits, so a payload may have at most 65507 bytes.
    const auto udp_length = static_cast<uint16_t>(8 + payload.size());
    // Version 4 with a header of five 32-bit words, the 20 bytes summed below.
    frame.push_back(0x45);
    frame.push_back(0);
    Be16(frame, static_cast<uint16_t>(20 + udp_length));
    Be16(frame, m_ipId++);
    Be16(frame, 0x4000);  // don't fragment
    frame.push_back(64);
    frame.push_back(17);
    // The checksum field must be zero while the header is summed; the result is then put in at
    // offset 10.
    Be16(frame, 0);
    Be32(frame, src_ip);
    Be32(frame, dst_ip);
    const uint16_t checksum = Ipv4Checksum(frame.data() + ip_start, 20);
    frame[ip_start + 10] = static_cast<uint8_t>(checksum >> 8);
    frame[ip_start + 11] = static_cast<uint8_t>(checksum);
    Be16(frame, src_port);
    Be16(frame, dst_port);
    Be16(frame, udp_length);
    Be16(frame, 0);  // no UDP checksum (allowed over IPv4)
    frame.insert(frame.end(), payload.begin(), payload.end());

    std::vector<uint8_t> record;
    // Seconds and the rest in microseconds: 1500000 is stored as 1 and 500000.
    Le32(record, static_cast<uint32_t>(time_us / 1000000));
    Le32(record, static_cast<uint32_t>(time_us % 1000000));
    // Captured and original length are equal because the frame is stored whole.
    Le32(record, static_cast<uint32_t>(frame.size()));
    Le32(record, static_cast<uint32_t>(frame.size()));
    std::fwrite(record.data(), 1, record.size(), m_file);
    std::fwrite(frame.data(), 1, frame.size(), m_file);
}

uint64_t WallClockMicros() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace qztest
