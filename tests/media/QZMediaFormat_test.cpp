// ParseMediaFormat: the static payload table, recognition by encoding name,
// the H.264/H.263 parameters, and refusal of codecs this build cannot code.
#include "media/codec/QZMediaFormat.h"

#include <gtest/gtest.h>

#include <cstring>

#include "media/codec/codec_table.h"
#include "media/codec/ilbc_codec.h"

using namespace QZAPI;

namespace {

// Fields after `ok` default to zero, so a refused row can stop there; the loop compares none of
// them for it.
struct Case {
    int32_t pt;
    const char* text;
    bool ok;
    int32_t kind = 0;
    uint8_t codec = 0;
    // In the audio rows frame_bytes is bit_rate * frame_ms / 8000: 64000 * 20 / 8000 gives 160,
    // and 13200 * 20 / 8000 gives 33. Where bits is not zero, bits * 8000 samples is the bit rate,
    // as in 4 * 8000 = 32000. The video rows do not follow this.
    int32_t bit_rate = 0, frame_bytes = 0, frame_ms = 0, bits = 0;
};

// The number comes from the argument and not from the text, so -1 with "0" is refused. For the
// dynamic numbers the name decides: 96 passes as G726-16 and is refused as SPEEX, though
// lower-case speex passes with 102.
const Case kCases[] = {
    {0, "0", true, QZ_MEDIA_AUDIO, 0, 64000, 160, 20, 8},
    {0, "rtpmap:0 anything", true, QZ_MEDIA_AUDIO, 0, 64000, 160, 20, 8},
    {8, "8", true, QZ_MEDIA_AUDIO, 0, 64000, 160, 20, 8},
    {2, "2", true, QZ_MEDIA_AUDIO, QZ_CODEC_G726_32, 32000, 80, 20, 4},
    {3, "3", true, QZ_MEDIA_AUDIO, 0, 13200, 33, 20, 0},
    {18, "18", true, QZ_MEDIA_AUDIO, 0, 8000, 20, 20, 0},
    {34, "34", true, QZ_MEDIA_VIDEO, 0, 8000, 2048, 20, 0},
    {1, "1", false},
    {9, "9", false},
    {13, "13", false},
    {33, "33", false},
    // G.723.1 has no coder: never accepted.
    {4, "4", false},
    {4, "fmtp:4 annexa=no", false},
    {96, "rtpmap:96 G726-16/8000", true, QZ_MEDIA_AUDIO, QZ_CODEC_G726_16, 16000, 40, 20, 2},
    {97, "rtpmap:97 g723-24/8000", true, QZ_MEDIA_AUDIO, QZ_CODEC_G726_24, 24000, 60, 20, 3},
    {110, "rtpmap:110 G726-32/8000", true, QZ_MEDIA_AUDIO, QZ_CODEC_G726_32, 32000, 80, 20, 4},
    {111, "rtpmap:111 G721/8000", true, QZ_MEDIA_AUDIO, QZ_CODEC_G726_32, 32000, 80, 20, 4},
    {99, "rtpmap:99 G726-40/8000", true, QZ_MEDIA_AUDIO, QZ_CODEC_G726_40, 40000, 100, 20, 5},
    {102, "rtpmap:102 speex/8000", true, QZ_MEDIA_AUDIO, QZ_CODEC_SPEEX, 64000, 160, 20, 8},
    {96, "rtpmap:96 SPEEX/8000", false},
    {96, "rtpmap:96 ILBC/8000", false},
    {105, "rtpmap:105 AMR/8000", true, QZ_MEDIA_AUDIO, QZ_CODEC_AMR, 64000, 160, 20, 8},
    {100, "rtpmap:100 PCMU/8000", false},
    {120, "rtpmap:120 opus/48000/2", false},
    {124, "rtpmap:124 H264/90000", true, QZ_MEDIA_VIDEO, QZ_CODEC_H264, 8000, 2048, 20, 0},
    {115, "rtpmap:115 H263-1998/90000", true, QZ_MEDIA_VIDEO, QZ_CODEC_H263_1998, 8000, 2048, 20, 0},
    {200, "rtpmap:200 speex/8000", false},
    {-1, "0", false},
};

}  // namespace

TEST(ParseMediaFormat, Table) {
    for (const Case& c : kCases) {
        QZMediaFormat f;
        SCOPED_TRACE(c.text);
        ASSERT_EQ(ParseMediaFormat(c.pt, c.text, &f), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(f.payload_type, c.pt);
        EXPECT_EQ(f.media_kind, c.kind);
        EXPECT_EQ(f.codec_id, c.codec);
        // This holds for the video rows too: the 90000 in their rtpmap text does not reach
        // clock_rate.
        EXPECT_EQ(f.clock_rate, 8000);
        EXPECT_EQ(f.bit_rate, c.bit_rate);
        EXPECT_EQ(f.frame_bytes, c.frame_bytes);
        EXPECT_EQ(f.frame_ms, c.frame_ms);
        EXPECT_EQ(f.bits_per_sample, c.bits);
    }
}

// The field checks do not depend on the verdict, so the parser has to fill in codec, size and
// period even in a build where it refuses iLBC.
TEST(ParseMediaFormat, IlbcModesOnlyWhenBuilt) {
    QZMediaFormat f;
    const bool ok20 = ParseMediaFormat(97, "rtpmap:97 iLBC/8000\r\nfmtp:97 mode=20", &f);
    EXPECT_EQ(ok20, QZAUDIO::kIlbcBuilt);
    EXPECT_EQ(f.codec_id, QZ_CODEC_ILBC_20);
    EXPECT_EQ(f.frame_bytes, 38);
    EXPECT_EQ(f.frame_ms, 20);
    // Without a mode parameter 30 ms is the default, so both texts must give the same result.
    for (const char* t : {"rtpmap:97 iLBC/8000", "rtpmap:97 iLBC/8000\r\nfmtp:97 mode=30"}) {
        QZMediaFormat g;
        EXPECT_EQ(ParseMediaFormat(97, t, &g), QZAUDIO::kIlbcBuilt);
        EXPECT_EQ(g.codec_id, QZ_CODEC_ILBC_30);
        EXPECT_EQ(g.frame_bytes, 50);
        EXPECT_EQ(g.frame_ms, 30);
    }
    EXPECT_EQ(IsCodecBuilt(QZ_CODEC_ILBC_20), QZAUDIO::kIlbcBuilt);
    EXPECT_EQ(IsCodecBuilt(QZ_CODEC_ILBC_30), QZAUDIO::kIlbcBuilt);
}

TEST(ParseMediaFormat, H264Parameters) {
    QZMediaFormat f;
    // The text below has no parameter for this field, so a value set before the call must survive
    // it.
    f.h264_max_mbps = 1234;
    ASSERT_TRUE(ParseMediaFormat(
        124, "rtpmap:124 H264/90000\r\nfmtp:124 profile-level-id=42e01f;packetization-mode=1", &f));
    EXPECT_STREQ(f.h264_profile_level_id, "42e01f");
    EXPECT_EQ(f.h264_packetization_mode, 1);
    EXPECT_EQ(f.h264_max_mbps, 1234);

    // An overlong id is cut to 79 characters, 80 bytes with the terminator, and does not make the
    // parse fail. This text also does without the rtpmap prefix and has a space in place of the
    // line break.
    const std::string long_id = "profile-level-id=" + std::string(200, 'a');
    ASSERT_TRUE(ParseMediaFormat(124, "H264/90000 " + long_id, &f));
    EXPECT_EQ(std::strlen(f.h264_profile_level_id), 79u);
}

TEST(ParseMediaFormat, H263Flags) {
    QZMediaFormat f;
    ASSERT_TRUE(ParseMediaFormat(34, "fmtp:34 QCIF=1", &f));
    EXPECT_EQ(f.h263_qcif, 1);
    // CIF reads 1 although the text names only QCIF; the reverse does not hold, as the second text
    // leaves QCIF at 0.
    EXPECT_EQ(f.h263_cif, 1);
    QZMediaFormat g;
    ASSERT_TRUE(ParseMediaFormat(115, "H263-1998/90000\r\nfmtp:115 CIF=1;J=1", &g));
    EXPECT_EQ(g.h263_qcif, 0);
    EXPECT_EQ(g.h263_cif, 1);
    EXPECT_EQ(g.h263_i, 0);
    EXPECT_EQ(g.h263_j, 1);
    EXPECT_EQ(g.h263_t, 0);
}

TEST(ParseMediaFormat, AmrLayoutFromFmtp) {
    QZMediaFormat f;
    ASSERT_TRUE(ParseMediaFormat(96, "rtpmap:96 AMR/8000\r\nfmtp:96 octet-align=1", &f));
    EXPECT_EQ(f.amr_octet_align, 1);
    // Parsing into the same object again must clear the flag when the text lacks it, unlike
    // h264_max_mbps, which keeps its old value.
    ASSERT_TRUE(ParseMediaFormat(96, "rtpmap:96 AMR/8000", &f));
    EXPECT_EQ(f.amr_octet_align, 0);
}

TEST(CodecTable, OnlyBuiltCodecsAreNegotiable) {
    EXPECT_FALSE(IsCodecBuilt(QZ_PT_G723));
    EXPECT_FALSE(IsCodecBuilt(1));
    for (int32_t n : {0, 3, 8, 18, 96, 97, 98, 99, 102, 105}) EXPECT_TRUE(IsCodecBuilt(n)) << n;
    // This has to be an ASSERT because the next line dereferences the result.
    ASSERT_NE(FindCodec(QZ_CODEC_AMR), nullptr);
    EXPECT_STREQ(FindCodec(QZ_CODEC_AMR)->name, "AMR/8000");
}
