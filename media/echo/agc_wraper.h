#pragma once
// Automatic gain control of the local sound card: one speex preprocessor
// with denoise and AGC on at a target level, dereverberation and voice
// activity detection off. One owner thread.
#include <cstdint>
#include <memory>

#include "media/codec/speex_dsp.h"

namespace QZAUDIO {

class agc_wraper {
public:
    virtual ~agc_wraper() = default;
    agc_wraper(const agc_wraper&) = delete;
    agc_wraper& operator=(const agc_wraper&) = delete;

    // Null when the preprocessor cannot be made.
    static std::unique_ptr<agc_wraper> Create(int frame_samples, int sample_rate, float level);

    // Processes one frame of the created size in place.
    void Run(int16_t* frame);

private:
    explicit agc_wraper(std::unique_ptr<SpeexPreprocessor> state) : m_state(std::move(state)) {}
    std::unique_ptr<SpeexPreprocessor> m_state;
};

// Each does nothing on a null object.
inline void AgcRun(agc_wraper* agc, int16_t* frame) {
    if (agc != nullptr) agc->Run(frame);
}

}  // namespace QZAUDIO
