#pragma once
// The line echo canceller of the local sound card (spandsp), per sample.
// Every entry does nothing, or answers the microphone sample, on null.
#include <cstdint>
#include <memory>

struct echo_can_state_s;

namespace QZAUDIO {

// Adaption, non-linear processing with clipping and the high-pass filters.
constexpr int kLineEchoDefaultMode = 0x3b;
constexpr int kLineEchoTaps = 160;

class LineEchoCanceller {
public:
    ~LineEchoCanceller();
    LineEchoCanceller(const LineEchoCanceller&) = delete;
    LineEchoCanceller& operator=(const LineEchoCanceller&) = delete;

    // Mode 0 selects kLineEchoDefaultMode; null when spandsp refuses.
    static std::unique_ptr<LineEchoCanceller> Create(int taps, int mode);
    echo_can_state_s* state() const { return m_state; }

private:
    explicit LineEchoCanceller(echo_can_state_s* state) : m_state(state) {}
    echo_can_state_s* m_state;
};

void LineEchoFlush(LineEchoCanceller* ec);
void LineEchoSetMode(LineEchoCanceller* ec, int mode);
// The transmit high-pass filter of a reference sample.
int16_t LineEchoHighPassTx(LineEchoCanceller* ec, int16_t reference);
// The cleaned microphone sample.
int16_t LineEchoUpdate(LineEchoCanceller* ec, int16_t reference, int16_t microphone);

}  // namespace QZAUDIO
