#pragma once
// The speex preprocessor (noise suppression, gain control, voice activity
// detection) and the speex acoustic echo canceller, for call audio, the
// conference mix and the local sound card. Each operation does nothing for
// a null state. A state belongs to one thread at a time.
#include <cstdint>
#include <memory>

struct SpeexPreprocessState_;
struct SpeexEchoState_;

namespace QZAUDIO {

class SpeexPreprocessor {
public:
    ~SpeexPreprocessor();
    SpeexPreprocessor(const SpeexPreprocessor&) = delete;
    SpeexPreprocessor& operator=(const SpeexPreprocessor&) = delete;
    SpeexPreprocessState_* state() const { return m_state; }
    int frame_samples() const { return m_frame; }

private:
    friend std::unique_ptr<SpeexPreprocessor> SpeexPreprocessInit(int, int);
    SpeexPreprocessor(SpeexPreprocessState_* s, int frame) : m_state(s), m_frame(frame) {}
    SpeexPreprocessState_* m_state;
    int m_frame;
};

// Null when the state cannot be made.
std::unique_ptr<SpeexPreprocessor> SpeexPreprocessInit(int frame_samples, int sample_rate);
// Processes one frame in place; returns the voice activity decision
// (non-zero for speech), 0 for a null state.
int SpeexPreprocessRun(SpeexPreprocessor* p, int16_t* frame);
// A request of the speex preprocessor (SPEEX_PREPROCESS_SET_DENOISE and the
// rest) with its value; returns the library's result, -1 for a null state.
int SpeexPreprocessCtl(SpeexPreprocessor* p, int request, void* value);

class SpeexEcho {
public:
    ~SpeexEcho();
    SpeexEcho(const SpeexEcho&) = delete;
    SpeexEcho& operator=(const SpeexEcho&) = delete;
    SpeexEchoState_* state() const { return m_state; }

private:
    friend std::unique_ptr<SpeexEcho> SpeexEchoInit(int, int);
    explicit SpeexEcho(SpeexEchoState_* s) : m_state(s) {}
    SpeexEchoState_* m_state;
};

std::unique_ptr<SpeexEcho> SpeexEchoInit(int frame_samples, int filter_length);
void SpeexEchoCapture(SpeexEcho* e, const int16_t* captured, int16_t* out);
void SpeexEchoPlayback(SpeexEcho* e, const int16_t* played);
void SpeexEchoCancel(SpeexEcho* e, const int16_t* captured, const int16_t* played, int16_t* out);
void SpeexEchoReset(SpeexEcho* e);

}  // namespace QZAUDIO
