#pragma once
// The configuration block of a SIP stack, read and written whole.

#include <cstdint>

namespace QZSIPAPI {

enum : int32_t { QZ_SIP_TRANSPORT_UDP = 1, QZ_SIP_TRANSPORT_TCP = 2 };

struct sip_group_config {
    // Dotted IPv4 text to bind; empty binds all interfaces.
    char ip[256] = {};
    // 0 lets the system pick a free port; the stack writes the bound port
    // back once its transport has started.
    uint16_t port = 5060;
    int32_t transport = QZ_SIP_TRANSPORT_UDP;
};

}  // namespace QZSIPAPI
