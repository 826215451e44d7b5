#pragma once
#include <cstdint>

namespace QZAPI {

// The twelve call states. Only CQZCall::SetStatus changes a call's state.
enum QZCallStatus : int32_t {
    QZ_CALL_IDLE = 0,
    QZ_CALL_DIALING = 1,
    QZ_CALL_RINGING = 2,
    QZ_CALL_OFFERED = 3,
    QZ_CALL_CONNECTING = 4,
    QZ_CALL_CONNECTED = 5,
    QZ_CALL_DISCONNECTING = 6,
    QZ_CALL_RELEASING = 7,
    QZ_CALL_NOT_AVAILABLE = 8,
    QZ_CALL_OFF_LINE = 9,
    QZ_CALL_MARKED_BUSY = 10,
    QZ_CALL_RESERVED = 11,
};

inline constexpr int32_t QZ_CALL_STATUS_COUNT = 12;

inline constexpr bool IsValidCallStatus(int32_t status) {
    return status >= 0 && status < QZ_CALL_STATUS_COUNT;
}

} // namespace QZAPI
