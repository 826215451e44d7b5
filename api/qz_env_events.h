#pragma once
#include <cstdint>

namespace QZAPI {

// Codes of the environment's own event queue, drained on the command client
// thread.
enum QZEnvEvent : uint32_t {
    // A channel record's user timer expired; id: the channel number.
    QZ_ENV_EVENT_TIMER = 0x2001,
};

} // namespace QZAPI
