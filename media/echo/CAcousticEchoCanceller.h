#pragma once
// The NLMS acoustic echo canceller of the local sound card, per sample at
// 8000 Hz: DC removal, a 13-tap high-pass on the microphone, a Geigel
// double-talk detector and a 640-tap NLMS filter on pre-whitened signals.
// No allocation after construction; one owner thread.
#include <array>
#include <cstdint>

namespace QZAUDIO {

class CAcousticEchoCanceller {
public:
    static constexpr int kTaps = 640;
    static constexpr int kSlack = 80;  // delay lines move once per kSlack + 1 samples
    static constexpr float kDefaultAmbient = 6.0f;

    explicit CAcousticEchoCanceller(float ambient = kDefaultAmbient);

    // A fresh canceller with the ambient level kept.
    void Reset();
    void SetAmbient(float level);
    // The cleaned microphone sample for one microphone and one reference
    // (far-end) sample.
    int16_t Process(int16_t microphone, int16_t reference);
    // True while the last sample was taken as double talk.
    bool DoubleTalk() const { return m_hangover > 0; }

private:
    static constexpr int kHighPassTaps = 13;
    static constexpr int kLine = kTaps + kSlack;
    static constexpr int kBlocks = 40;
    static constexpr int kBlockSamples = 16;
    static constexpr int kHangover = 240;

    float HighPass(float sample);
    bool DetectDoubleTalk(float reference, float microphone);

    float m_ambient;
    float m_dcMicrophone = 0.0f;
    float m_dcReference = 0.0f;
    std::array<float, kHighPassTaps> m_highPass{};
    float m_lastReference = 0.0f;
    float m_lastWhiteReference = 0.0f;
    float m_lastError = 0.0f;
    float m_lastWhiteError = 0.0f;
    std::array<float, kLine> m_reference{};
    std::array<float, kLine> m_whiteReference{};
    std::array<float, kTaps> m_weights{};
    int m_index = kSlack;
    float m_energy = 0.0f;
    std::array<float, kBlocks> m_blockMax{};
    float m_max = 0.0f;
    int m_blockSamples = 0;
    int m_block = 0;
    int m_hangover = 0;
};

}  // namespace QZAUDIO
