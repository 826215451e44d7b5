// The codec records against what is derived from them: every codec we
// offer is read back from its own offer lines as the same codec, an answer
// carries the payload type it was offered under, and every built audio
// codec that needs a coder gets one that codes a frame both ways.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/codec/QZMediaFormat.h"
#include "media/codec/codec_table.h"
#include "media/codec/transcode.h"
#include "sip/sdp_codec_lines.h"

namespace {

using namespace QZAPI;

// Puts CRLF between the lines but none after the last, so "a" and "b" give "a\r\nb" and an empty
// list gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

TEST(CodecRecords, OfferLinesReadBackAsTheSameCodec) {
    int offered = 0;
    for (const QZCodecEntry& codec : CodecTable()) {
        std::vector<std::string> lines;
        QZSIPAPI::AppendOfferCodecLines(codec.number, lines);
        // A codec that is not built, or is built but not offered, must add nothing to the offer.
        // The loop then moves on, as there is no text to read back.
        if (!codec.built || !codec.offered) {
            EXPECT_TRUE(lines.empty()) << codec.name;
            continue;
        }
        ++offered;
        QZMediaFormat f;
        ASSERT_TRUE(ParseMediaFormat(codec.number, Joined(lines), &f)) << Joined(lines);
        EXPECT_EQ(codec.number, CodecNumber(f)) << Joined(lines);
        EXPECT_EQ(codec.frame_ms, f.frame_ms) << codec.name;
    }
    // Guards against an empty pass: with no offered codec in the table the loop would check no
    // round trip and still succeed.
    EXPECT_GE(offered, 6);
}

// Covers a payload type named by an rtpmap line, 111, and a bare static one, 18. The answer to the
// bare one still spells out its rtpmap and fmtp lines.
TEST(CodecRecords, AnswersUseTheOfferedPayloadType) {
    QZMediaFormat f;
    ASSERT_TRUE(ParseMediaFormat(111, "rtpmap:111 G726-32/8000", &f));
    std::vector<std::string> lines;
    QZSIPAPI::AppendAnswerCodecLines(f, lines);
    EXPECT_EQ((std::vector<std::string>{"rtpmap:111 G726-32/8000"}), lines);
    ASSERT_TRUE(ParseMediaFormat(18, "18", &f));
    // The append functions add to the vector, so the G726 line has to go before the second
    // comparison.
    lines.clear();
    QZSIPAPI::AppendAnswerCodecLines(f, lines);
    EXPECT_EQ((std::vector<std::string>{"rtpmap:18 g729/8000", "fmtp:18 annexb=no"}), lines);
}

TEST(CodecRecords, EveryBuiltCoderCodesAFrameBothWays) {
    for (const QZCodecEntry& codec : CodecTable()) {
        if (!codec.built || codec.media_kind != QZ_MEDIA_AUDIO || codec.create == nullptr) continue;
        QZMediaFormat f;
        // The text comes from the record itself rather than from the offer lines, so codecs that
        // are built but not offered are coded too.
        const std::string text = "rtpmap:" + std::to_string(codec.number) + " " + codec.name +
                                 (codec.fmtp ? "\r\nfmtp:" + std::to_string(codec.number) + " " +
                                                   codec.fmtp
                                             : "");
        ASSERT_TRUE(ParseMediaFormat(codec.number, text, &f)) << codec.name;
        auto encoder = CreateCodecObject(f, true, QZCodecSettings{});
        auto decoder = CreateCodecObject(f, false, QZCodecSettings{});
        ASSERT_NE(nullptr, encoder) << codec.name;
        ASSERT_NE(nullptr, decoder) << codec.name;
        // Eight samples per millisecond is 8 kHz, so a 20 ms frame has 160 samples, or 320 bytes
        // of PCM16.
        const size_t samples = static_cast<size_t>(8 * f.frame_ms);
        std::vector<int16_t> pcm(samples);
        // A sawtooth that repeats every 40 samples and runs from -8000 to 7600, well inside the
        // 16-bit range.
        for (size_t i = 0; i < samples; ++i) pcm[i] = static_cast<int16_t>((i % 40) * 400 - 8000);
        std::vector<uint8_t> payload(1024);
        const size_t n = TranscodeToRTP(QZ_AUDIO_PCM16, reinterpret_cast<uint8_t*>(pcm.data()),
                                        samples * 2, f, encoder.get(), payload.data(),
                                        payload.size());
        EXPECT_GT(n, 0u) << codec.name;
        // Room for four frames, so a decoder that returns more than one frame shows up as a wrong
        // byte count.
        std::vector<uint8_t> back(samples * 2 * 4);
        EXPECT_EQ(samples * 2, TranscodeFromRTP(f, decoder.get(), payload.data(), n,
                                                QZ_AUDIO_PCM16, back.data(), back.size()))
            << codec.name;
    }
}

}  // namespace
