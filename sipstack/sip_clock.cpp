/*
 * Cuts the steady clock to whole seconds: 12.9 reads as 12.
 */
#include "sipstack/sip_clock.h"

#include <chrono>

namespace QZSIPAPI {

int64_t SipMonotonicSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace QZSIPAPI
