// Gain on frames of each local audio format: linear scaled and clipped,
// G.711 through its linear value, unknown formats and unity untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/codec/QZMediaFormat.h"
#include "media/codec/g711.h"
#include "sip/QZFrameGain.h"

namespace {

using QZSIPAPI::ApplyFrameGain;

// Copies the samples' memory as it stands, so the frame is in the machine's own byte order, two
// bytes per sample; SampleAt must read it the same way.
std::vector<uint8_t> Linear(std::initializer_list<int16_t> samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.begin(), bytes.size());
    return bytes;
}

// i counts samples, not bytes, and is not checked against the size. The memcpy avoids reading an
// int16_t through a byte pointer.
int16_t SampleAt(const std::vector<uint8_t>& bytes, size_t i) {
    int16_t s;
    std::memcpy(&s, bytes.data() + 2 * i, sizeof s);
    return s;
}

TEST(QZFrameGain, LinearIsScaledAndClipped) {
    auto frame = Linear({1000, -1000, 20000, -20000});
    // Twice 20000 is 40000, past the int16_t range, yet 32000 is expected: the limit sits below
    // 32767 and is the same on both sides.
    ApplyFrameGain(QZAPI::QZ_AUDIO_LINEAR16, frame.data(), frame.size(), 2.0f);
    EXPECT_EQ(SampleAt(frame, 0), 2000);
    EXPECT_EQ(SampleAt(frame, 1), -2000);
    EXPECT_EQ(SampleAt(frame, 2), 32000);
    EXPECT_EQ(SampleAt(frame, 3), -32000);
}

TEST(QZFrameGain, G711GoesThroughItsLinearValue) {
    std::vector<uint8_t> frame = {QZAUDIO::LinearToUlaw(8000)};
    ApplyFrameGain(QZAPI::QZ_AUDIO_MULAW, frame.data(), frame.size(), 0.5f);
    // G.711 steps are coarse at this level and the value is coded twice, so half of 8000 can only
    // be near 4000.
    EXPECT_NEAR(QZAUDIO::UlawToLinear(frame[0]), 4000, 200);
    frame = {QZAUDIO::LinearToAlaw(8000)};
    ApplyFrameGain(QZAPI::QZ_AUDIO_ALAW, frame.data(), frame.size(), 0.5f);
    EXPECT_NEAR(QZAUDIO::AlawToLinear(frame[0]), 4000, 200);
}

TEST(QZFrameGain, UnityAndOtherFormatsLeaveTheFrame) {
    auto frame = Linear({1234, -4321});
    const auto before = frame;
    ApplyFrameGain(QZAPI::QZ_AUDIO_LINEAR16, frame.data(), frame.size(), 1.0f);
    ApplyFrameGain(QZAPI::QZ_AUDIO_GSM, frame.data(), frame.size(), 3.0f);
    // A null frame with a non-zero length must return before any sample is touched.
    ApplyFrameGain(QZAPI::QZ_AUDIO_LINEAR16, nullptr, 4, 3.0f);
    EXPECT_EQ(frame, before);
}

} // namespace
