#pragma once
#include <cstdint>

namespace QZAPI {

// The event record passed between threads. `data` belongs to the receiver
// once the event is delivered; a poster whose post failed still owns it.
struct TQZEvent {
    uint32_t code = 0;      // event code
    int32_t id = 0;         // channel, proxy, account or conference number, by code
    int32_t reserved = 0;   // 0 unless a code says otherwise
    void* data = nullptr;   // parameter list, record or small integer, by code
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
};

}  // namespace QZAPI
