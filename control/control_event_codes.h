#pragma once
// The codes of the records the control's environment queues on the
// control's own queue; each becomes one or two events on the host's thread.
#include <cstdint>

namespace QZAPI {

enum QZ_CTRL_EVENT : uint32_t {
    QZ_CTRL_EVENT_CONNECTED = 0xA000, // id channel
    QZ_CTRL_EVENT_DIALING = 0xA002,   // id channel; texts caller, callee
    QZ_CTRL_EVENT_RINGING = 0xA003,   // id channel
    QZ_CTRL_EVENT_IDLE = 0xA004,      // id channel; value1 code; texts description
    QZ_CTRL_EVENT_ERROR = 0xA032,     // id channel; value1 reason
};

} // namespace QZAPI
