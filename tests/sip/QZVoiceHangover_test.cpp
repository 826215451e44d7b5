// The voice detectors' hangover: "on" once when speech starts, five frames
// of hangover, "off" when it runs out or a silent frame comes.
#include <gtest/gtest.h>

#include "sip/QZVoiceHangover.h"

namespace {

using QZSIPAPI::QZVoiceHangover;
using QZSIPAPI::QZVoiceReport;

TEST(QZVoiceHangover, OnOnceThenOffWhenTheHangoverRunsOut) {
    QZVoiceHangover h;
    EXPECT_EQ(h.OnFrame(true), QZVoiceReport::On);
    EXPECT_EQ(h.OnFrame(true), QZVoiceReport::None);
    EXPECT_TRUE(h.IsActive());
    for (int i = 1; i < QZVoiceHangover::kFrames; ++i) {
        EXPECT_EQ(h.OnNoFrame(), QZVoiceReport::None);
        EXPECT_TRUE(h.IsActive());
    }
    EXPECT_EQ(h.OnNoFrame(), QZVoiceReport::Off);
    EXPECT_FALSE(h.IsActive());
    EXPECT_EQ(h.OnNoFrame(), QZVoiceReport::None);
}

TEST(QZVoiceHangover, SilentFrameEndsTheHangoverAtOnce) {
    QZVoiceHangover h;
    EXPECT_EQ(h.OnFrame(false), QZVoiceReport::None);
    EXPECT_EQ(h.OnFrame(true), QZVoiceReport::On);
    EXPECT_EQ(h.OnFrame(false), QZVoiceReport::Off);
    EXPECT_FALSE(h.IsActive());
    EXPECT_EQ(h.OnFrame(false), QZVoiceReport::None);
}

} // namespace
