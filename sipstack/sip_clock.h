#pragma once
// The clock of the SIP stack: whole seconds of the monotonic clock, so a
// change of the wall clock never moves a retransmission or a timeout.

#include <cstdint>

namespace QZSIPAPI {

int64_t SipMonotonicSeconds();

// A stack reads the time through one of these; tests hand in their own.
using SipSecondsClock = int64_t (*)(void* context);

}  // namespace QZSIPAPI
