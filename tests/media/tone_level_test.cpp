// The tone level: the same tone at any phase gives one decision against the
// tone control's threshold, other frequencies stay far below it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/tone_level.h"
#include "telephony/CQZToneControl.h"

namespace {

// Samples a sine at 8000 Hz, rounded to the nearest integer. Nothing clamps the cast, so amplitude
// must stay within int16_t; the largest used here is 8000.
std::vector<int16_t> Sine(double f, double amplitude, double phase, size_t n) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * f * i / 8000.0 + phase)));
    return s;
}

TEST(ToneLevel, OneDecisionAtTwentyFourPhases) {
    const float threshold = QZAPI::CQZToneControl::kDetectLevel;
    for (double amplitude : {1000.0, 200.0}) {
        float low = 1e9f, high = 0.0f;
        for (int k = 0; k < 24; ++k) {
            // Steps the start phase by 15 degrees. At 8 samples per cycle, 160 samples hold
            // exactly 20 cycles, so no partial cycle makes the level depend on phase.
            const auto s = Sine(1000, amplitude, 2 * M_PI * k / 24, 160);
            const float level = std::fabs(QZAPI::ToneLevel(s.data(), 160, 1000.0f, 8000));
            low = std::min(low, level);
            high = std::max(high, level);
        }
        EXPECT_LT(high - low, 0.02f * high) << amplitude;
        // Both extremes must fall on the same side of the threshold, or detection would depend on
        // where a block starts.
        EXPECT_EQ(low >= threshold, high >= threshold) << amplitude;
        EXPECT_EQ(high >= threshold, amplitude == 1000.0) << amplitude;
    }
}

TEST(ToneLevel, OtherFrequenciesAndEdgesStayLow) {
    const auto s = Sine(1000, 8000, 0.3, 2048);
    EXPECT_GT(QZAPI::ToneLevel(s.data(), 2048, 1000.0f, 8000), 10.0f);
    // 160 samples are also 40 whole cycles of 2000 Hz, so the strong 1000 Hz tone barely leaks
    // into this measurement.
    EXPECT_LT(QZAPI::ToneLevel(s.data(), 160, 2000.0f, 8000), 0.6f);
    // At most 1024 samples count.
    EXPECT_FLOAT_EQ(QZAPI::ToneLevel(s.data(), 2048, 1000.0f, 8000),
                    QZAPI::ToneLevel(s.data(), 1024, 1000.0f, 8000));
    EXPECT_EQ(QZAPI::ToneLevel(nullptr, 160, 1000.0f, 8000), 0.0f);
    EXPECT_EQ(QZAPI::ToneLevel(s.data(), 0, 1000.0f, 8000), 0.0f);
}

}  // namespace
