// Fixed gain, automatic gain control and the three echo cancellers of the
// local sound card. The cancellers are judged by their echo return loss
// enhancement (ERLE) on a delayed, attenuated copy of a noise signal made by
// sox; the speex canceller is the reference the test holds the NLMS one to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include "media/codec/speex_dsp.h"
#include "media/echo/CAcousticEchoCanceller.h"
#include "media/echo/agc_wraper.h"
#include "media/echo/fixed_gain.h"
#include "media/echo/line_echo_canceller.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace {

using namespace QZAUDIO;

constexpr int kFrame = 160;

TEST(FixedGain, TruncatesTowardZeroAndClipsShortOfFullScale) {
    struct Case {
        float factor;
        int16_t in;
        int16_t out;
    };
    const Case cases[] = {
        {2.0f, 20000, 32000}, {2.0f, -20000, -32000}, {0.5f, 3, 1},     {0.5f, -3, -1},
        {1.0f, 32767, 32767}, {1.1f, -32768, -32000}, {1.5f, 101, 151}, {0.0f, 1234, 0},
    };
    for (const Case& c : cases) {
        auto gain = NewFixedGain(c.factor);
        int16_t sample = c.in;
        ApplyFixedGain(gain.get(), &sample, 1);
        EXPECT_EQ(sample, c.out) << c.factor << " x " << c.in;
    }
    int16_t untouched = 12345;
    ApplyFixedGain(nullptr, &untouched, 1);
    EXPECT_EQ(untouched, 12345);
}

double Rms(const int16_t* samples, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count ? count : 1));
}

TEST(AgcWraper, RaisesAQuietSignalTowardItsLevel) {
    auto agc = agc_wraper::Create(kFrame, 8000, 8000.0f);
    ASSERT_NE(agc, nullptr);
    // Syllables: quiet tones that change pitch every 100 ms, 160 ms on and
    // 80 ms off, so the denoiser does not take them for steady noise.
    std::vector<int16_t> frame(kFrame);
    double phase = 0, in = 0, out = 0;
    for (int n = 0; n < 500; ++n) {
        const double freq = 300 + (n / 5 % 7) * 100;
        const bool on = n % 12 < 8;
        for (int i = 0; i < kFrame; ++i) {
            phase += 2 * M_PI * freq / 8000;
            frame[i] = on ? int16_t(300 * std::sin(phase)) : 0;
        }
        if (n >= 400) in += Rms(frame.data(), kFrame);
        agc->Run(frame.data());
        if (n >= 400) out += Rms(frame.data(), kFrame);
    }
    EXPECT_GT(out, 3 * in) << "after 8 s the quiet speech is raised";
    AgcRun(nullptr, frame.data());  // null does nothing
}

// Far-end noise from sox, 8 kHz 16-bit mono raw.
std::vector<int16_t> SoxNoise(const qztest::ScratchDir& dir, int seconds) {
    const std::string path = dir.File("far.raw");
    const auto r = qztest::RunCommand({"sox", "-R", "-n", "-r", "8000", "-c", "1", "-e", "signed", "-b", "16",
                                       "-t", "raw", path, "synth", std::to_string(seconds), "pinknoise",
                                       "vol", "0.3"},
                                      20000);
    std::vector<int16_t> samples;
    if (r.exit_code != 0) return samples;
    std::ifstream in(path, std::ios::binary);
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
    return samples;
}

// The microphone hears only the echo: the far signal 20 ms later at half level.
std::vector<int16_t> Echo(const std::vector<int16_t>& far) {
    std::vector<int16_t> mic(far.size(), 0);
    for (size_t i = 160; i < far.size(); ++i) mic[i] = int16_t(far[i - 160] / 2);
    return mic;
}

// ERLE in dB over the last second.
double Erle(const std::vector<int16_t>& mic, const std::vector<int16_t>& out) {
    const size_t tail = 8000;
    const size_t from = mic.size() - tail;
    const double in = Rms(mic.data() + from, tail), left = Rms(out.data() + from, tail);
    return 20 * std::log10(in / std::max(left, 1.0));
}

class EchoCancellers : public ::testing::Test {
  protected:
    void SetUp() override {
        m_far = SoxNoise(m_dir, 6);
        ASSERT_EQ(m_far.size(), 48000u) << "sox made no signal";
        m_mic = Echo(m_far);
    }
    qztest::ScratchDir m_dir;
    std::vector<int16_t> m_far, m_mic;
};

TEST_F(EchoCancellers, NlmsReachesWhatTheSpeexReferenceReaches) {
    auto speex = SpeexEchoInit(kFrame, 2560);
    ASSERT_NE(speex, nullptr);
    std::vector<int16_t> speexOut(m_far.size());
    for (size_t at = 0; at + kFrame <= m_far.size(); at += kFrame) {
        SpeexEchoPlayback(speex.get(), &m_far[at]);
        SpeexEchoCapture(speex.get(), &m_mic[at], &speexOut[at]);
    }
    const double reference = Erle(m_mic, speexOut);
    const double threshold = 10.0;
    ASSERT_GE(reference, threshold) << "the speex reference itself";

    CAcousticEchoCanceller nlms;
    std::vector<int16_t> out(m_far.size());
    for (size_t i = 0; i < m_far.size(); ++i) out[i] = nlms.Process(m_mic[i], m_far[i]);
    EXPECT_GE(Erle(m_mic, out), threshold) << "speex reached " << reference << " dB";
}

TEST_F(EchoCancellers, LineCancellerReducesTheEcho) {
    // The line canceller's 160 taps span 20 ms: an echo 10 ms late.
    std::vector<int16_t> mic(m_far.size(), 0);
    for (size_t i = 80; i < m_far.size(); ++i) mic[i] = int16_t(m_far[i - 80] / 2);
    auto line = LineEchoCanceller::Create(kLineEchoTaps, 0);
    ASSERT_NE(line, nullptr);
    std::vector<int16_t> out(m_far.size());
    for (size_t i = 0; i < m_far.size(); ++i) {
        const int16_t ref = LineEchoHighPassTx(line.get(), m_far[i]);
        out[i] = LineEchoUpdate(line.get(), ref, mic[i]);
    }
    EXPECT_GE(Erle(mic, out), 6.0);
    EXPECT_EQ(LineEchoUpdate(nullptr, 100, 200), 200);
}

TEST(AcousticEchoCanceller, SilentReferenceIsDoubleTalkAndPassesTheMicrophone) {
    CAcousticEchoCanceller nlms;
    double in = 0, out = 0;
    for (int i = 0; i < 8000; ++i) {
        const int16_t mic = int16_t(8000 * std::sin(2 * M_PI * 1000 * i / 8000.0));
        const int16_t cleaned = nlms.Process(mic, 0);
        EXPECT_TRUE(nlms.DoubleTalk());
        if (i >= 4000) {
            in += double(mic) * mic;
            out += double(cleaned) * cleaned;
        }
    }
    // High-passed but not attenuated: 1 kHz passes the filter nearly whole.
    EXPECT_GT(std::sqrt(out / in), 0.8);
}

TEST(AcousticEchoCanceller, NearEndLouderThanHalfTheFarEndHoldsAdaptionFor30ms) {
    CAcousticEchoCanceller nlms;
    for (int i = 0; i < 800; ++i) nlms.Process(0, int16_t(i % 2 ? 10000 : -10000));
    EXPECT_FALSE(nlms.DoubleTalk());
    // The near end speaks over the far end for 1 ms; the high-pass delays
    // the microphone by 6 samples.
    for (int i = 0; i < 8; ++i) nlms.Process(16000, 10000);
    int held = 0;
    while (held < 1000) {
        nlms.Process(0, 10000);
        if (!nlms.DoubleTalk()) break;
        ++held;
    }
    EXPECT_GE(held, 240 - 8);
    EXPECT_LE(held, 240 + 8);
}

}  // namespace
