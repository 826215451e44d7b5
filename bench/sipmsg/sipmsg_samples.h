#pragma once
// The messages every row of the parser benchmark reads, with the engine's
// log off: its writer is not what is measured.

#include <vector>

#include "base/log.h"
#include "support/sip_samples.h"

namespace qzbench {

inline const std::vector<qztest::SipSample>& Samples() {
    static const bool logOff = (QZAPI::SetLogProvider(nullptr), true);
    (void)logOff;
    return qztest::TypicalSipMessages();
}

}  // namespace qzbench
