// Talk-off: a minute of synthesised speech through the DTMF detector, in 20
// and 30 ms frames, gives no digit (no code held for 120 ms). The figures per
// minute are in bench/README.md.
#include <gtest/gtest.h>

#include "support/speech_8k.h"

namespace {

TEST(DTMFTalkOff, SpeechGivesNoDigit) {
    const auto speech = qztest::SynthesizeSpeech8k(qztest::TalkOffText());
    if (speech.empty()) GTEST_SKIP() << "espeak-ng or sox is not installed";
    ASSERT_GT(speech.size(), 8000u * 30);
    for (int32_t frame : {160, 240}) {
        const auto count = qztest::CountTalkOff(speech, frame);
        EXPECT_EQ(count.digits, 0) << frame << " samples, " << count.framesWithCode
                                   << " frames with a code";
    }
}

}  // namespace
