/*
 * Ties a spandsp echo canceller to an owning object and offers free functions that accept null, so
 * a caller without a canceller gets its samples back unchanged.
 */
#include "media/echo/line_echo_canceller.h"

#include <spandsp.h>

namespace QZAUDIO {

LineEchoCanceller::~LineEchoCanceller() { echo_can_free(m_state); }

std::unique_ptr<LineEchoCanceller> LineEchoCanceller::Create(int taps, int mode) {
    // Only here does 0 mean the default; LineEchoSetMode passes 0 on as it is.
    echo_can_state_t* state = echo_can_init(taps, mode == 0 ? kLineEchoDefaultMode : mode);
    if (state == nullptr) return nullptr;
    return std::unique_ptr<LineEchoCanceller>(new LineEchoCanceller(state));
}

void LineEchoFlush(LineEchoCanceller* ec) {
    if (ec != nullptr) echo_can_flush(ec->state());
}

void LineEchoSetMode(LineEchoCanceller* ec, int mode) {
    if (ec != nullptr) echo_can_adaption_mode(ec->state(), mode);
}

int16_t LineEchoHighPassTx(LineEchoCanceller* ec, int16_t reference) {
    return ec != nullptr ? echo_can_hpf_tx(ec->state(), reference) : reference;
}

// The reference comes first; swapping the two would cancel the wrong signal.
int16_t LineEchoUpdate(LineEchoCanceller* ec, int16_t reference, int16_t microphone) {
    return ec != nullptr ? echo_can_update(ec->state(), reference, microphone) : microphone;
}

}  // namespace QZAUDIO
