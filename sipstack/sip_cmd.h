#pragma once
// One queued datagram of the SIP stack: a received one waiting to be parsed,
// or an encoded message waiting for the transport thread to send it.

#include <cstdint>
#include <string>

namespace QZSIPAPI {

// Received records carry the peer as source and the local socket as
// destination; records to send carry source 0. Either owns exactly the
// text, which a string keeps terminated. Addresses are IPv4 in network
// order, ports in host order. Moved, not copied: the text has one owner
// at a time.
struct sip_cmd {
    uint32_t src_addr = 0;
    uint16_t src_port = 0;
    uint32_t dst_addr = 0;
    uint16_t dst_port = 0;
    std::string buffer;
    uint32_t length = 0;
    // Bytes already consumed by earlier messages of the same datagram.
    uint32_t offset = 0;
};

// A record holding a copy of `length` bytes.
sip_cmd MakeSipCmd(const char* data, uint32_t length);
// A record that takes the text over, without a copy.
sip_cmd MakeSipCmd(std::string&& text);

}  // namespace QZSIPAPI
