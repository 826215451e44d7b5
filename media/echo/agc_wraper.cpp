/*
 * Configures a speex preprocessor once in Create and afterwards only runs it, so what it has
 * learned carries over from frame to frame.
 */
#include "media/echo/agc_wraper.h"

#include <speex/speex_preprocess.h>

namespace QZAUDIO {

std::unique_ptr<agc_wraper> agc_wraper::Create(int frame_samples, int sample_rate, float level) {
    auto state = SpeexPreprocessInit(frame_samples, sample_rate);
    if (!state) return nullptr;
    // The control call takes its values by pointer, so each needs a variable of the right type.
    int on = 1;
    int off = 0;
    float zero = 0.0f;
    SpeexPreprocessCtl(state.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
    SpeexPreprocessCtl(state.get(), SPEEX_PREPROCESS_SET_AGC, &on);
    SpeexPreprocessCtl(state.get(), SPEEX_PREPROCESS_SET_AGC_LEVEL, &level);
    SpeexPreprocessCtl(state.get(), SPEEX_PREPROCESS_SET_DEREVERB, &off);
    SpeexPreprocessCtl(state.get(), SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
    SpeexPreprocessCtl(state.get(), SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
    SpeexPreprocessCtl(state.get(), SPEEX_PREPROCESS_SET_VAD, &off);
    return std::unique_ptr<agc_wraper>(new agc_wraper(std::move(state)));
}

// No length is passed: frame must hold the frame_samples given to Create.
void agc_wraper::Run(int16_t* frame) {
    if (frame != nullptr) SpeexPreprocessRun(m_state.get(), frame);
}

}  // namespace QZAUDIO
