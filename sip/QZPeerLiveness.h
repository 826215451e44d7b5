#pragma once
// Whether the peer of an established call still shows signs of life. A
// peer that sends no RTP for kQuietMs is asked with an in-dialog OPTIONS;
// one that answers nothing either has its call ended by the stack's
// time-out, so no channel stays connected to nobody. Owned by the call
// control's media; used on the span thread.
#include <cstdint>

namespace QZSIPAPI {

class QZPeerLiveness {
  public:
    static constexpr uint32_t kQuietMs = 30000;

    // The call is not up (or not in a state to be asked): nothing counts.
    void Stop() { m_bRunning = false; }
    // RTP came from the peer.
    void Heard(uint32_t now) {
        m_nSince = now;
        m_bRunning = true;
    }
    // True once per quiet period without a sign of the peer: time to ask.
    // The first call after Stop starts the period.
    bool ProbeDue(uint32_t now);

  private:
    uint32_t m_nSince = 0;
    bool m_bRunning = false;
};

} // namespace QZSIPAPI
