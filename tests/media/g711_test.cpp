// G.711 tables: the anchor values of the engine's own mu-law table, and
// agreement with spandsp's conversions (A-law exactly; mu-law within the
// table's documented offset, and every code survives a trip through the
// other side's coder).
#include "media/codec/g711.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <cstdlib>

using namespace QZAUDIO;

TEST(G711, AnchorValues) {
    // The loudest negative level sits at code 0 and the loudest positive at 128. Zero has two
    // codes, 127 and 255.
    EXPECT_EQ(UlawToLinear(0), -32256);
    EXPECT_EQ(UlawToLinear(128), 32256);
    EXPECT_EQ(UlawToLinear(127), 0);
    EXPECT_EQ(UlawToLinear(255), 0);
    // A-law has no code for zero: the levels nearest to it are -8 (0x55) and +8 (0xD5), so an
    // input of 0 becomes 0xD5.
    EXPECT_EQ(AlawToLinear(0x55), -8);
    EXPECT_EQ(LinearToUlaw(0), 255);
    EXPECT_EQ(LinearToAlaw(0), 0xD5);
    for (int s = 0; s <= 7; ++s) EXPECT_EQ(LinearToUlaw(s), 255) << s;
    for (int s = 8; s <= 15; ++s) EXPECT_EQ(LinearToUlaw(s), 254) << s;
    // Low bits are masked off, not rounded towards zero: -1 & ~7 is -8, so -8..-1 share code 126
    // and not the zero code.
    for (int s = -8; s <= -1; ++s) EXPECT_EQ(LinearToUlaw(s), 126) << s;
    for (int s = 31744; s <= 32767; ++s) ASSERT_EQ(LinearToUlaw(s), 128) << s;
    for (int s = -32768; s <= -32761; ++s) EXPECT_EQ(LinearToUlaw(s), 0) << s;
    EXPECT_NE(LinearToUlaw(31743), 128);
}

TEST(G711, UlawTableIsAntisymmetric) {
    for (int c = 0; c < 128; ++c) EXPECT_EQ(UlawToLinear(c), -UlawToLinear(c + 128)) << c;
}

TEST(G711, EveryCodeRoundTrips) {
    for (int c = 0; c < 256; ++c) {
        // 127 decodes to 0, and 0 encodes to 255, so this code alone cannot come back as itself.
        if (c != 127) {
            EXPECT_EQ(LinearToUlaw(UlawToLinear(c)), c) << c;
        }
        EXPECT_EQ(LinearToAlaw(AlawToLinear(c)), c) << c;
    }
}

TEST(G711, EncodingLooksOnlyAtTopBits) {
    for (int s = -32768; s <= 32767; ++s) {
        // Clearing the low bits rounds down for negative samples too: -1 becomes -8 here and -16
        // for A-law.
        ASSERT_EQ(LinearToUlaw(s), LinearToUlaw(s & ~7)) << s;
        ASSERT_EQ(LinearToAlaw(s), LinearToAlaw(s & ~15)) << s;
    }
}

TEST(G711, AlawAgreesWithSpandsp) {
    for (int c = 0; c < 256; ++c) ASSERT_EQ(AlawToLinear(c), alaw_to_linear(c)) << c;
    for (int s = -32768; s <= 32767; ++s) ASSERT_EQ(LinearToAlaw(s), linear_to_alaw(s)) << s;
}

TEST(G711, UlawAgreesWithSpandsp) {
    for (int c = 0; c < 256; ++c) {
        const int ours = UlawToLinear(c);
        const int theirs = ulaw_to_linear(c);
        // The tables are equal near zero and drift apart for louder codes. The widest gap is at
        // the ends: code 128 is 32256 here and 32124 in spandsp, a distance of 132.
        if (std::abs(theirs) < 180) {
            EXPECT_EQ(ours, theirs) << c;
        } else {
            EXPECT_LE(std::abs(ours - theirs), 132) << c;
        }
        // Codes survive a trip through either side's encoder.
        if (c != 127) {
            EXPECT_EQ(LinearToUlaw(theirs), c) << c;
            EXPECT_EQ(linear_to_ulaw(ours), c) << c;
        }
    }
}

TEST(G711, EncodersStayWithinOneStepOfSpandsp) {
    for (int s = -32768; s <= 32767; ++s) {
        // The distance is between code numbers, not samples. Codes of equal size and opposite sign
        // lie 128 apart, so a sign mismatch there fails as well.
        ASSERT_LE(std::abs(LinearToUlaw(s) - linear_to_ulaw(s)), 1) << s;
    }
}

TEST(G711, BufferFormsMatchSampleForms) {
    uint8_t codes[256];
    for (int c = 0; c < 256; ++c) codes[c] = static_cast<uint8_t>(c);
    int16_t pcm[256];
    uint8_t back[256];
    // Direct transcoding must give the same byte as decoding to linear and encoding again. This is
    // checked for all 256 codes in both directions.
    UlawToLinear(codes, 256, pcm);
    LinearToAlaw(pcm, 256, back);
    uint8_t direct[256];
    UlawToAlaw(codes, 256, direct);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(back[c], direct[c]);
    AlawToUlaw(codes, 256, direct);
    AlawToLinear(codes, 256, pcm);
    LinearToUlaw(pcm, 256, back);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(back[c], direct[c]);
}
