/*
 * Times the peer's silence and tells when a probe is due.
 */
#include "sip/QZPeerLiveness.h"

#include "platform/tick.h"

namespace QZSIPAPI {

bool QZPeerLiveness::ProbeDue(uint32_t now) {
    if (!m_bRunning) {
        Heard(now);
        return false;
    }
    if (qzplat::tick_elapsed(now, m_nSince) < kQuietMs) return false;
    // Restarts the period, so continued silence brings the next probe 30 s later.
    m_nSince = now;
    return true;
}

} // namespace QZSIPAPI
