// The audio file functions of the C interface: raw to WAV and back keeps
// the bytes and the format, a WAV recording's sizes are patched at its
// close, and null arguments and ids that name nothing are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "include/qzsip/qzsipapi.h"
#include "support/scratch_dir.h"

namespace {

// Drives the audio file functions on real files in a scratch directory and checks what ends up on
// disk. Linear8k supplies the one format used throughout, ReadFile loads a finished file in
// binary, and LE32 picks header fields out of those bytes. Contents are read back only once the
// file is complete, because the sizes in a WAV header depend on how much data followed it.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies four bytes in host order, so the result is the little-endian field only on a
// little-endian host. The caller must make sure that at + 4 lies within the string, which is why
// the tests assert the size first.
uint32_t LE32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Leaves the byte rate and block alignment at zero, so a right value seen later must have been
// computed by the call.
QZAPI_WaveFormat Linear8k() {
    QZAPI_WaveFormat format{};
    format.format_tag = 1;
    format.channels = 1;
    format.samples_per_sec = 8000;
    format.bits_per_sample = 16;
    return format;
}

TEST(QZAPIFiles, RawToWavAndBackKeepsBytesAndFormat) {
    qztest::ScratchDir dir;
    const std::string raw(1600, '\x21');
    std::ofstream(dir.File("in.pcm"), std::ios::binary) << raw;
    QZAPI_WaveFormat format = Linear8k();
    ASSERT_EQ(QZAPI_ConvertRawToWav(dir.File("in.pcm").c_str(), &format,
                                    dir.File("out.wav").c_str()),
              0);
    // 8000 samples of 2 bytes in 1 channel give 16000 bytes a second and a block of 2.
    EXPECT_EQ(format.avg_bytes_per_sec, 16000u); // recomputed and written back
    EXPECT_EQ(format.block_align, 2);

    QZAPI_WaveFormat read{};
    ASSERT_EQ(QZAPI_ConvertWavToRaw(dir.File("out.wav").c_str(), dir.File("back.pcm").c_str(),
                                    &read),
              0);
    EXPECT_EQ(ReadFile(dir.File("back.pcm")), raw);
    EXPECT_EQ(read.format_tag, 1);
    EXPECT_EQ(read.samples_per_sec, 8000u);
    EXPECT_EQ(read.bits_per_sample, 16);

    // The input is 1600 '!' bytes with no RIFF head, and a code below QZAPI_ERR_ARGUMENT tells
    // this failure from a refused argument.
    EXPECT_LT(QZAPI_ConvertWavToRaw(dir.File("in.pcm").c_str(), dir.File("x").c_str(), &read),
              QZAPI_ERR_ARGUMENT); // not a WAV file: the engine's own code
    EXPECT_EQ(QZAPI_ConvertRawToWav(nullptr, &format, nullptr), QZAPI_ERR_ARGUMENT);
    EXPECT_EQ(QZAPI_ConvertWavToRaw(dir.File("out.wav").c_str(), nullptr, &read),
              QZAPI_ERR_ARGUMENT);
}

TEST(QZAPIFiles, AWavRecordingIsPatchedWhenItCloses) {
    qztest::ScratchDir dir;
    const QZAPI_WaveFormat format = Linear8k();
    const int32_t file = QZAPI_FILE_OpenWave(dir.File("rec.wav").c_str(), "wb", &format);
    ASSERT_GT(file, 0);
    const std::string audio(3200, '\x05');
    EXPECT_EQ(QZAPI_FILE_Write(file, audio.data(), 3200), 3200);
    EXPECT_EQ(QZAPI_FILE_CloseWave(file), 0);
    const std::string bytes = ReadFile(dir.File("rec.wav"));
    ASSERT_EQ(bytes.size(), 44u + 3200u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 + 3200 - 8 = 3236.
    EXPECT_EQ(LE32(bytes, 4), 36u + 3200u);
    EXPECT_EQ(LE32(bytes, 40), 3200u);
    // Closed: the id names nothing any more.
    EXPECT_EQ(QZAPI_FILE_Write(file, audio.data(), 1), 0);
    EXPECT_EQ(QZAPI_FILE_CloseWave(file), QZAPI_ERR_ARGUMENT);
    // The plain close answers 1 for success and 0 for an unknown id, whereas CloseWave answers 0
    // for success.
    EXPECT_EQ(QZAPI_FILE_Close(file), 0);
}

TEST(QZAPIFiles, APlainFileTakesAHeaderAndItsSizesByHand) {
    qztest::ScratchDir dir;
    const QZAPI_WaveFormat format = Linear8k();
    const int32_t file = QZAPI_FILE_Open(dir.File("hand.wav").c_str(), "wb");
    ASSERT_GT(file, 0);
    EXPECT_EQ(QZAPI_WriteWavHeader(file, &format), 0);
    EXPECT_EQ(QZAPI_FILE_Write(file, "abcd", 4), 4);
    // Must come before the close, since the id is what names the file to patch.
    EXPECT_EQ(QZAPI_PatchWavSizes(file, 4, 0), 0);
    EXPECT_EQ(QZAPI_FILE_Close(file), 1);
    const std::string bytes = ReadFile(dir.File("hand.wav"));
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(LE32(bytes, 40), 4u);

    EXPECT_EQ(QZAPI_FILE_Open(dir.File("missing/x.wav").c_str(), "wb"), 0);
    EXPECT_EQ(QZAPI_FILE_Open(nullptr, "wb"), 0);
    EXPECT_EQ(QZAPI_WriteWavHeader(12345, &format), QZAPI_ERR_ARGUMENT);
    EXPECT_EQ(QZAPI_PatchWavSizes(0, 4, 0), QZAPI_ERR_ARGUMENT);
}

} // namespace
