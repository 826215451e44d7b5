#pragma once
// One queued datagram of the SIP stack: a received one waiting to be parsed,
// or an encoded message waiting for the transport thread to send it.

#include <cstdint>
#include <memory>

namespace QZSIPAPI {

// Received records carry the peer as source and the local socket as
// destination, and own a buffer one byte longer than the data, zero-filled,
// so the text is always terminated. Records to send carry source 0 and own
// exactly the text. Addresses are IPv4 in network order, ports in host
// order. Move-only: the buffer has one owner at a time.
struct sip_cmd {
    uint32_t src_addr = 0;
    uint16_t src_port = 0;
    uint32_t dst_addr = 0;
    uint16_t dst_port = 0;
    std::unique_ptr<char[]> buffer;
    uint32_t length = 0;
    // Bytes already consumed by earlier messages of the same datagram.
    uint32_t offset = 0;
};

// A record holding a copy of `length` bytes; with `terminated` one zero
// byte more.
sip_cmd MakeSipCmd(const char* data, uint32_t length, bool terminated);

}  // namespace QZSIPAPI
