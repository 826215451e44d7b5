/*
 * Thin owners for the speex preprocessor and echo canceller states: each init function wraps a new
 * library state, the operations pass it through after a null check, and the destructor releases
 * it. Echo can be removed in two ways, either by separate playback and capture calls, where the
 * library buffers the played audio, or by one call that takes both frames.
 */
#include "media/codec/speex_dsp.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

namespace QZAUDIO {

SpeexPreprocessor::~SpeexPreprocessor() { speex_preprocess_state_destroy(m_state); }

std::unique_ptr<SpeexPreprocessor> SpeexPreprocessInit(int frame_samples, int sample_rate) {
    SpeexPreprocessState* s = speex_preprocess_state_init(frame_samples, sample_rate);
    if (s == nullptr) return nullptr;
    return std::unique_ptr<SpeexPreprocessor>(new SpeexPreprocessor(s, frame_samples));
}

// The library takes no length, so the frame must hold the frame_samples() given at init.
int SpeexPreprocessRun(SpeexPreprocessor* p, int16_t* frame) {
    if (p == nullptr || frame == nullptr) return 0;
    return speex_preprocess_run(p->state(), frame);
}

int SpeexPreprocessCtl(SpeexPreprocessor* p, int request, void* value) {
    if (p == nullptr) return -1;
    return speex_preprocess_ctl(p->state(), request, value);
}

SpeexEcho::~SpeexEcho() { speex_echo_state_destroy(m_state); }

std::unique_ptr<SpeexEcho> SpeexEchoInit(int frame_samples, int filter_length) {
    SpeexEchoState* s = speex_echo_state_init(frame_samples, filter_length);
    if (s == nullptr) return nullptr;
    return std::unique_ptr<SpeexEcho>(new SpeexEcho(s));
}

void SpeexEchoCapture(SpeexEcho* e, const int16_t* captured, int16_t* out) {
    // With a null state nothing is written, so out keeps its old contents.
    if (e != nullptr) speex_echo_capture(e->state(), captured, out);
}

void SpeexEchoPlayback(SpeexEcho* e, const int16_t* played) {
    if (e != nullptr) speex_echo_playback(e->state(), played);
}

void SpeexEchoCancel(SpeexEcho* e, const int16_t* captured, const int16_t* played, int16_t* out) {
    if (e != nullptr) speex_echo_cancellation(e->state(), captured, played, out);
}

void SpeexEchoReset(SpeexEcho* e) {
    if (e != nullptr) speex_echo_state_reset(e->state());
}

}  // namespace QZAUDIO
