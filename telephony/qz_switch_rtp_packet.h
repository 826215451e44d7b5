#pragma once
#include <cstdint>

namespace QZAPI {

// Event code of a relayed RTP packet: the UDP switch posts one to the server,
// whose thread hands the packet to the channel named by the event's id.
inline constexpr uint32_t QZ_EVENT_SWITCH_RTP_PACKET = 0x2F01;

// One relayed packet; it travels as the event's data pointer and its final
// receiver deletes it.
struct qz_switch_rtp_packet {
    static constexpr int32_t kMaxData = 256;
    static constexpr int32_t kMaxAddress = 128;

    uint8_t data[kMaxData] = {};
    int32_t length = 0;                   // bytes used in data
    char sourceAddress[kMaxAddress] = {}; // dotted IPv4 text, zero-terminated
    uint16_t sourcePort = 0;
};

} // namespace QZAPI
