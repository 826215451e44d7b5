#pragma once
#include <cstdint>

namespace QZAPI {

// Codes of the environment's own event queue, drained on the command client
// thread.
enum QZEnvEvent : uint32_t {
    // A channel record's user timer expired; id: the channel number.
    QZ_ENV_EVENT_TIMER = 0x2001,
    // SIP message copies wait for the client thread (one record stands for
    // all of them).
    QZ_ENV_EVENT_SIP_MESSAGE = 0x10000,
    // No audio on a connected call; id: channel; data: reserved word.
    QZ_ENV_EVENT_NO_AUDIO = 0x10001,
    // Voice starts or stops; id: channel; values: direction, on, level.
    QZ_ENV_EVENT_VOICE_ACTIVITY = 0x10002,
};

// A SIP message copy on its way to the host.
struct qz_sip_msg_hook {
    int32_t direction = 0; // 0 received, 1 sent
    char srcIp[256] = {};
    uint16_t srcPort = 0;
    char dstIp[256] = {};
    uint16_t dstPort = 0;
    char text[2048] = {};
    int32_t length = 0; // after cutting
};

} // namespace QZAPI
