/*
 * Subtracts an adaptive estimate of the echo from each microphone sample. The estimate comes from
 * the plain reference, while the weights learn from the whitened reference and error, which speeds
 * adaption on speech. Double talk freezes the weights and leaves the output at full level. Delay
 * lines, energy and detector carry over between calls, so Process needs the samples in order, one
 * microphone with one reference.
 */
#include "media/echo/CAcousticEchoCanceller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QZAUDIO {

namespace {

// Symmetric high-pass, newest sample first.
constexpr float kHighPassCoefficients[13] = {
    -0.043183226f, -0.046636667f, -0.049576525f, -0.051936015f, -0.053661242f,
    -0.054712527f, 0.825985134f,  -0.054712527f, -0.053661242f, -0.051936015f,
    -0.049576525f, -0.046636667f, -0.043183226f};

constexpr float kDcFollow = 0.01f;
constexpr float kWhiteGain = 0.105831884f;
constexpr float kWhitePole = 0.78833646f;
constexpr float kStep = 0.7f;
constexpr float kFarEndOnly = 0.25f;  // -12 dB while only the far end talks

}  // namespace

CAcousticEchoCanceller::CAcousticEchoCanceller(float ambient) : m_ambient(ambient) {
    SetAmbient(ambient);
}

void CAcousticEchoCanceller::Reset() { *this = CAcousticEchoCanceller(m_ambient); }

void CAcousticEchoCanceller::SetAmbient(float level) {
    m_ambient = level;
    // Seeds the energy as if every tap held this level: 6.0 gives 36 * 640 = 23040, so the step
    // has a divisor before any reference arrives.
    m_energy = level * level * static_cast<float>(kTaps);
}

float CAcousticEchoCanceller::HighPass(float sample) {
    std::memmove(&m_highPass[1], &m_highPass[0], (kHighPassTaps - 1) * sizeof(float));
    m_highPass[0] = sample;
    float sum = 0.0f;
    for (int i = 0; i < kHighPassTaps; ++i) sum += kHighPassCoefficients[i] * m_highPass[i];
    return sum;
}

bool CAcousticEchoCanceller::DetectDoubleTalk(float reference, float microphone) {
    const float level = std::fabs(reference);
    if (level > m_blockMax[m_block]) m_blockMax[m_block] = level;
    if (level > m_max) m_max = level;
    // One peak per block of 16 samples covers 40 * 16 = 640 samples, the filter's length, with a
    // single scan per block.
    if (++m_blockSamples >= kBlockSamples) {
        m_blockSamples = 0;
        m_max = *std::max_element(m_blockMax.begin(), m_blockMax.end());
        if (++m_block >= kBlocks) m_block = 0;
        m_blockMax[m_block] = 0.0f;
    }
    // While the reference has been silent the peak is 0, so every microphone sample counts as
    // double talk. A hit holds for about 30 ms, the 240 samples of the hangover.
    if (std::fabs(microphone) >= 0.5f * m_max) m_hangover = kHangover;
    if (m_hangover > 0) --m_hangover;
    return m_hangover > 0;
}

int16_t CAcousticEchoCanceller::Process(int16_t microphone, int16_t reference) {
    m_dcMicrophone += (static_cast<float>(microphone) - m_dcMicrophone) * kDcFollow;
    const float mic = HighPass(static_cast<float>(microphone) - m_dcMicrophone);
    m_dcReference += (static_cast<float>(reference) - m_dcReference) * kDcFollow;
    const float ref = static_cast<float>(reference) - m_dcReference;

    const bool doubleTalk = DetectDoubleTalk(ref, mic);

    const int j = m_index;
    m_reference[j] = ref;
    const float white = kWhiteGain * (ref - m_lastReference) + kWhitePole * m_lastWhiteReference;
    m_lastReference = ref;
    m_lastWhiteReference = white;
    m_whiteReference[j] = white;

    float estimate = 0.0f;
    // Weight i belongs to the reference i samples back, with the newest at j.
    for (int i = 0; i < kTaps; ++i) estimate += m_weights[i] * m_reference[j + i];
    const float error = mic - estimate;
    const float whiteError = kWhiteGain * (error - m_lastError) + kWhitePole * m_lastWhiteError;
    m_lastError = error;
    m_lastWhiteError = whiteError;

    m_energy += m_whiteReference[j] * m_whiteReference[j] -
                m_whiteReference[j + kTaps] * m_whiteReference[j + kTaps];
    // An energy worn to zero by rounding would turn the weights into NaN for good.
    if (!doubleTalk && m_energy > 0.0f) {
        const float step = kStep * whiteError / m_energy;
        for (int i = 0; i < kTaps; ++i) m_weights[i] += step * m_whiteReference[j + i];
    }

    // The index falls from 80 to 0; the newest 639 samples then move up to 81, and the next write
    // at 80 completes the window. The ranges overlap, hence memmove.
    if (--m_index < 0) {
        m_index = kSlack;
        std::memmove(&m_reference[kSlack + 1], &m_reference[0], (kTaps - 1) * sizeof(float));
        std::memmove(&m_whiteReference[kSlack + 1], &m_whiteReference[0], (kTaps - 1) * sizeof(float));
    }

    float out = doubleTalk ? error : error * kFarEndOnly;
    out = std::clamp(out, -32767.0f, 32767.0f);
    return static_cast<int16_t>(std::round(out));
}

}  // namespace QZAUDIO
