// The WAV header of recordings: its bytes, the sizes patched at the close,
// and what sox makes of the result (soxi reads type, encoding, rate,
// channels and sample count). Also the rule that a wrapper whose header was
// never written patches nothing over the audio.
#include <gtest/gtest.h>

#include <string>

#include "base/qz_file.h"
#include "media/audio/wav_file.h"
#include "media/audio/wav_header.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace {

using namespace QZAPI;

// No bounds check: the offset must leave four bytes, so callers check the file's size first.
uint32_t Le32At(const std::string& bytes, size_t offset) {
    return GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
}

std::string Soxi(const std::string& option, const std::string& path) {
    auto r = qztest::RunCommand({"soxi", option, path}, 10000);
    // A word soxi would not print makes the caller's comparison fail with a readable message.
    if (r.exit_code != 0) return "failed";
    while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == '\r')) r.output.pop_back();
    return r.output;
}

// In each row riffSize is headerBytes + dataBytes - 8, for example 58 + 8000 - 8 = 8050, and
// soxSamples is dataBytes divided by the bytes per sample.
struct HeaderCase {
    int32_t code;
    uint32_t dataBytes;
    size_t headerBytes;
    uint32_t riffSize;
    const char* soxEncoding;
    const char* soxBits;
    const char* soxSamples;
};

class WavRecordingHeader : public ::testing::TestWithParam<HeaderCase> {};

// The data length is not passed at the open, so the sizes checked below can only be right if the
// close patches them in.
TEST_P(WavRecordingHeader, SizesArePatchedAndSoxReadsTheFile) {
    const HeaderCase& c = GetParam();
    qztest::ScratchDir dir;
    const std::string path = dir.File("rec.wav");
    QZWaveFormat format;
    ASSERT_TRUE(WaveFormatForCode(c.code, &format));
    QZ_FILE_wrap* w = QZ_FILE_OpenWave(path.c_str(), "wb", format);
    ASSERT_NE(w->file, nullptr);
    std::string audio(c.dataBytes, '\x55');
    EXPECT_EQ(QZ_FILE_Write(w, audio.data(), audio.size()), audio.size());
    EXPECT_EQ(QZ_FILE_CloseWave(w), 0);

    const std::string bytes = qztest::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), c.headerBytes + c.dataBytes);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32At(bytes, 4), c.riffSize);
    // The data size fills the last four header bytes in both layouts: offset 40 of 44, or 54 of
    // 58.
    EXPECT_EQ(Le32At(bytes, c.headerBytes - 4), c.dataBytes);
    // The longer header has an 18-byte "fmt " body, so "fact" starts at 12 + 8 + 18 = 38 and its
    // sample count at 46. Both sizes and this count need patching.
    if (c.headerBytes == kWaveOtherHeaderBytes) {
        EXPECT_EQ(bytes.substr(38, 4), "fact");
        EXPECT_EQ(Le32At(bytes, 46), c.dataBytes);  // one byte per sample
    }
    EXPECT_EQ(bytes.substr(c.headerBytes - 8, 4), "data");
    EXPECT_EQ(Soxi("-t", path), "wav");
    EXPECT_EQ(Soxi("-e", path), c.soxEncoding);
    EXPECT_EQ(Soxi("-b", path), c.soxBits);
    EXPECT_EQ(Soxi("-r", path), "8000");
    EXPECT_EQ(Soxi("-c", path), "1");
    EXPECT_EQ(Soxi("-s", path), c.soxSamples);
}

// The last row records no audio at all: the header alone must still be a file sox accepts, with
// zero samples.
INSTANTIATE_TEST_SUITE_P(
    Formats, WavRecordingHeader,
    ::testing::Values(HeaderCase{3, 8000, 58, 8050, "u-law", "8", "8000"},
                      HeaderCase{4, 8000, 58, 8050, "A-law", "8", "8000"},
                      HeaderCase{5, 16000, 44, 16036, "Signed Integer PCM", "16", "8000"},
                      HeaderCase{7, 320, 44, 356, "Signed Integer PCM", "16", "160"},
                      HeaderCase{3, 0, 58, 50, "u-law", "8", "0"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) {
        // Test names must be unique and hold only letters, digits and underscores. Code 3 occurs
        // twice, so the byte count tells code3_8000 from code3_0.
        return "code" + std::to_string(info.param.code) + "_" + std::to_string(info.param.dataBytes);
    });

TEST(WavHeader, FormatCodesOutsideG711AndLinearHaveNoRecordingFormat) {
    QZWaveFormat f;
    for (int32_t code : {0, 1, 2, 6, 8, 9, 13})
        EXPECT_FALSE(WaveFormatForCode(code, &f)) << code;
}

// The record asks for two channels, yet the header says one, and the byte rate follows from that:
// 8000 x 2 = 16000. The buffer has the size of the longer header, and the returned length tells
// which one was built.
TEST(WavHeader, ChannelCountIsAlwaysWrittenAsOne) {
    QZWaveFormat f;
    ASSERT_TRUE(WaveFormatForCode(5, &f));
    f.channels = 2;
    uint8_t header[kWaveOtherHeaderBytes];
    ASSERT_EQ(BuildWavHeader(f, header), kWavePCMHeaderBytes);
    EXPECT_EQ(GetLE16(header + 22), 1);
    EXPECT_EQ(GetLE32(header + 28), 16000u);  // rate x block align
}

// The second open must leave the first 2000 audio bytes in place. Writing 3000 bytes from audio
// offset 1000 keeps 1000 of them and ends at 4000, so the patched size has to be the whole audio
// length, not the 3000 bytes written in this session.
TEST(WavHeader, UpdateModeRewritesTheHeaderAndKeepsLaterAudio) {
    qztest::ScratchDir dir;
    const std::string path = dir.File("old.wav");
    QZWaveFormat pcm;
    ASSERT_TRUE(WaveFormatForCode(5, &pcm));
    QZ_FILE_wrap* w = QZ_FILE_OpenWave(path.c_str(), "wb", pcm);
    const std::string first(2000, 'a');
    QZ_FILE_Write(w, first.data(), first.size());
    ASSERT_EQ(QZ_FILE_CloseWave(w), 0);

    w = QZ_FILE_OpenWave(path.c_str(), "rb+", pcm);
    ASSERT_NE(w->file, nullptr);
    // Seek offsets count from the start of the file, header included.
    ASSERT_EQ(QZ_FILE_Seek(w, 1000 + 44, SEEK_SET), 0);
    const std::string second(3000, 'b');
    QZ_FILE_Write(w, second.data(), second.size());
    ASSERT_EQ(QZ_FILE_CloseWave(w), 0);

    const std::string bytes = qztest::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 44u + 4000u);
    EXPECT_EQ(bytes[44 + 999], 'a');
    EXPECT_EQ(bytes[44 + 1000], 'b');
    EXPECT_EQ(Le32At(bytes, 4), 4036u);
    EXPECT_EQ(Le32At(bytes, 40), 4000u);
    EXPECT_EQ(Soxi("-s", path), "2000");
}

// The 100 bytes reach past offsets 4 and 40, where the sizes would go, so a stray patch would show
// up in the comparison.
TEST(WavHeader, AHeaderThatWasNotWrittenIsNeverPatchedOverAudio) {
    qztest::ScratchDir dir;
    const std::string path = dir.File("raw.wav");
    const std::string audio(100, '\x7f');
    ASSERT_TRUE(qztest::WriteFileBytes(path, audio));
    QZ_FILE_wrap* w = QZ_FILE_Attach(fopen(path.c_str(), "rb+"));
    ASSERT_NE(w->file, nullptr);
    w->bigWaveHeader = true;
    w->waveHeaderWritten = false;  // as after a failed header write
    EXPECT_EQ(QZ_FILE_CloseWave(w), 0);
    EXPECT_EQ(qztest::ReadFileBytes(path), audio);
}

// With no file each call returns its own error code.
TEST(WavHeader, PatchWithoutFileIsAPositioningFailure) {
    EXPECT_EQ(PatchWavSizes(nullptr, 10, false), QZ_WAVE_ERR_POSITION);
    EXPECT_EQ(WriteWavHeader(nullptr, QZWaveFormat{}), QZ_WAVE_ERR_HEADER);
}

}  // namespace
