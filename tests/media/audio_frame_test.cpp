// Frame sizes per period and format, and the frame converter's matrix.
#include "media/dsp/audio_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/codec/QZMediaFormat.h"
#include "media/codec/g711.h"

using namespace QZAPI;

// At 8 samples per ms, 20 ms is 160 samples: 320 bytes in 16-bit audio and 160 in A-law. 30 ms of
// mu-law is 240 bytes. GSM and a zero period give 0.
TEST(AudioFrame, FrameBytes) {
    EXPECT_EQ(FrameBytes(20, QZ_AUDIO_LINEAR16), 320u);
    EXPECT_EQ(FrameBytes(20, QZ_AUDIO_PCM16), 320u);
    EXPECT_EQ(FrameBytes(30, QZ_AUDIO_MULAW), 240u);
    EXPECT_EQ(FrameBytes(20, QZ_AUDIO_ALAW), 160u);
    EXPECT_EQ(FrameBytes(20, QZ_AUDIO_GSM), 0u);
    EXPECT_EQ(FrameBytes(0, QZ_AUDIO_LINEAR16), 0u);
}

TEST(AudioFrame, ConvertMatrix) {
    const std::vector<uint8_t> ulaw = {0x00, 0x7F, 0x80, 0xFF};
    uint8_t out[16];
    struct Row {
        int32_t from, to;
        size_t in, expected;
    };
    // The same four bytes are read as whatever `from` says, and only the byte count is compared: 4
    // mu-law bytes widen to 8, while 4 linear bytes are two samples and shrink to 2. The GSM and
    // G.729 rows expect 0.
    const Row rows[] = {
        {QZ_AUDIO_MULAW, QZ_AUDIO_MULAW, 4, 4},   {QZ_AUDIO_MULAW, QZ_AUDIO_ALAW, 4, 4},
        {QZ_AUDIO_MULAW, QZ_AUDIO_LINEAR16, 4, 8}, {QZ_AUDIO_ALAW, QZ_AUDIO_PCM16, 4, 8},
        {QZ_AUDIO_LINEAR16, QZ_AUDIO_MULAW, 4, 2}, {QZ_AUDIO_PCM16, QZ_AUDIO_LINEAR16, 4, 4},
        {QZ_AUDIO_GSM, QZ_AUDIO_LINEAR16, 4, 0},   {QZ_AUDIO_MULAW, QZ_AUDIO_G729, 4, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ConvertAudioFrame(r.from, ulaw.data(), r.in, r.to, out, sizeof out), r.expected)
            << r.from << "->" << r.to;
    // Four mu-law samples need 8 bytes of output; with room for 7 the result is 0, not a partial
    // count.
    EXPECT_EQ(ConvertAudioFrame(QZ_AUDIO_MULAW, ulaw.data(), 4, QZ_AUDIO_LINEAR16, out, 7), 0u);
    ASSERT_EQ(ConvertAudioFrame(QZ_AUDIO_MULAW, ulaw.data(), 4, QZ_AUDIO_LINEAR16, out, 8), 8u);
    int16_t s;
    // The copy is needed because a byte array is not guaranteed to be aligned for int16_t.
    std::memcpy(&s, out, 2);
    EXPECT_EQ(s, -32256);
    ASSERT_EQ(ConvertAudioFrame(QZ_AUDIO_MULAW, ulaw.data(), 4, QZ_AUDIO_ALAW, out, 4), 4u);
    EXPECT_EQ(out[0], QZAUDIO::UlawToAlaw(0x00));
}
