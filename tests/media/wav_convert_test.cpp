// The converters between headerless audio and WAV files: their error codes,
// the derived output name, the chunk walk over files sox writes (LIST
// chunks) and over an odd-sized chunk before "data", and sox's view of a
// converted file.
#include <gtest/gtest.h>

#include <string>

#include "media/audio/riff_chunks.h"
#include "media/audio/wav_convert.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace {

using namespace QZAPI;

// The two derived fields start at zero, so a test that later finds them filled knows the converter
// computed them.
QZWaveFormat Pcm(uint32_t rate, uint16_t bits, uint16_t channels = 1, uint16_t tag = 1) {
    QZWaveFormat f;
    f.formatTag = tag;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.channels = channels;
    f.avgBytesPerSec = 0;
    f.blockAlign = 0;
    return f;
}

// Lowest byte first, as RIFF sizes are stored: 19 becomes 13 00 00 00 in hex. The string keeps its
// zero bytes because its length is given, not found.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// The cut falls at the first dot or space after the last "/" or "\": "call 1.pcm" loses everything
// from the space, "msg.part.raw" everything from its first dot. Dots and spaces in folder names
// stay, and a name with neither just gains ".wav".
TEST(DeriveWavName, CutsOnlyInsideTheLastComponent) {
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"c:\\rec\\call 1.pcm", "c:\\rec\\call.wav"},
        {"msg.part.raw", "msg.wav"},
        {"/var/my files/a.pcm", "/var/my files/a.wav"},
        {"/srv/v1.2/take", "/srv/v1.2/take.wav"},
        {"c:\\my files\\a.pcm", "c:\\my files\\a.wav"},
        {"plain", "plain.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeriveWavName(c.input), c.output) << c.input;
}

// Each refused row breaks one rule and keeps the rest valid, so its code can come from that check
// alone. A missing file and an empty one share a code. The last row shows that tag 7 with 8 bits
// passes.
TEST(ConvertRawToWav, ChecksTheInputAndTheRecordInOrder) {
    qztest::ScratchDir dir;
    const std::string raw = dir.File("in.raw");
    const std::string empty = dir.File("empty.raw");
    ASSERT_TRUE(qztest::WriteFileBytes(raw, std::string(100, 'x')));
    ASSERT_TRUE(qztest::WriteFileBytes(empty, ""));
    const std::string out = dir.File("out.wav");
    const struct {
        std::string input;
        QZWaveFormat format;
        int32_t result;
    } cases[] = {
        {empty, Pcm(8000, 16), QZ_WAVE_ERR_EMPTY_INPUT},
        {dir.File("missing.raw"), Pcm(8000, 16), QZ_WAVE_ERR_EMPTY_INPUT},
        {raw, Pcm(8000, 16, 2), QZ_WAVE_ERR_CHANNELS},
        {raw, Pcm(16000, 16), QZ_WAVE_ERR_RATE},
        {raw, Pcm(8000, 16, 1, 2), QZ_WAVE_ERR_TAG},
        {raw, Pcm(8000, 12), QZ_WAVE_ERR_BITS},
        {raw, Pcm(8000, 8, 1, 7), QZ_WAVE_OK},
    };
    for (const auto& c : cases) {
        // The converter takes a writable record and may fill in fields, so each row hands over a
        // copy of its const format.
        QZWaveFormat f = c.format;
        EXPECT_EQ(ConvertRawToWav(c.input.c_str(), &f, out.c_str()), c.result) << c.input;
    }
}

TEST(ConvertRawToWav, RecomputesRateFieldsAndSoxAgrees) {
    qztest::ScratchDir dir;
    const std::string raw = dir.File("voice 1.pcm");
    // 22050 bytes of 16-bit mono are 11025 samples, one second at this rate.
    ASSERT_TRUE(qztest::WriteFileBytes(raw, std::string(22050, '\x10')));
    QZWaveFormat f = Pcm(11025, 16);
    // With a null output name the converter derives it from the input: "voice 1.pcm" is cut at the
    // space and gives "voice.wav".
    ASSERT_EQ(ConvertRawToWav(raw.c_str(), &f, nullptr), 0);
    // 11025 samples of 2 bytes each make 22050 bytes per second; both fields went in as zero.
    EXPECT_EQ(f.avgBytesPerSec, 22050u);
    EXPECT_EQ(f.blockAlign, 2);
    const std::string wav = dir.File("voice.wav");
    const std::string bytes = qztest::ReadFileBytes(wav);
    ASSERT_EQ(bytes.size(), 44u + 22050u);
    // The RIFF size leaves out its own 8-byte chunk header: 44 - 8 = 36 header bytes plus the
    // audio.
    EXPECT_EQ(bytes.substr(4, 4), Le32(36 + 22050));
    EXPECT_EQ(bytes.substr(40, 4), Le32(22050));
    auto r = qztest::RunCommand({"soxi", "-r", wav}, 10000);
    EXPECT_EQ(r.output, "11025\n");
    r = qztest::RunCommand({"soxi", "-s", wav}, 10000);
    EXPECT_EQ(r.output, "11025\n");
}

TEST(ConvertRawToWav, TooLongAnOutputNameIsRefusedNotCut) {
    qztest::ScratchDir dir;
    const std::string raw = dir.File("in.raw");
    ASSERT_TRUE(qztest::WriteFileBytes(raw, std::string(10, 'x')));
    QZWaveFormat f = Pcm(8000, 16);
    // One path component of 300 characters is over the usual Linux limit of 255 bytes. A converter
    // that shortened the name would create a file elsewhere and report success.
    const std::string name = dir.Path() + std::string(300, 'n');
    EXPECT_EQ(ConvertRawToWav(raw.c_str(), &f, name.c_str()), QZ_WAVE_ERR_CREATE_OUTPUT);
}

// A sox file with a LIST chunk spliced in after "fmt " (sox itself writes
// none), and sox's own mu-law file with its "fact" chunk.
TEST(ConvertWavToRaw, ReadsSoxFilesWithListAndFactChunks) {
    qztest::ScratchDir dir;
    // The tone lasts 0.1 s at 8000 Hz, so 800 samples: 1600 bytes at 16 bits, 800 at 8 bits.
    const struct {
        const char* encoding;
        const char* bits;
        uint16_t tag;
        bool list;
        uint32_t dataBytes;
    } cases[] = {{"signed-integer", "16", 1, true, 1600},
                 {"mu-law", "8", 7, false, 800},
                 {"a-law", "8", 6, true, 800}};
    for (const auto& c : cases) {
        const std::string wav = dir.File(std::string(c.encoding) + ".wav");
        auto made = qztest::RunCommand({"sox", "-n", "-r", "8000", "-c", "1", "-e", c.encoding, "-b", c.bits, wav,
                                        "synth", "0.1", "sine", "1000"},
                                       10000);
        ASSERT_EQ(made.exit_code, 0);
        if (c.list) {
            std::string bytes = qztest::ReadFileBytes(wav);
            // The size of "fmt " is at offset 16 and its body starts at 20 (12 bytes of RIFF
            // header, 8 of chunk header). A 16-byte body ends at 36, an 18-byte one at 38.
            const size_t fmtEnd = 20 + GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 16);
            // 19 counts "INFO" (4), the ICMT header (8) and the text (7). The closing zero pads
            // the odd length and is not counted, so the splice adds 28 bytes.
            const std::string list = "LIST" + Le32(19) + "INFOICMT" + Le32(7) + "comment" + std::string(1, '\0');
            bytes.insert(fmtEnd, list);
            // The file grew, so the RIFF size must be set again to the whole length less 8.
            bytes.replace(4, 4, Le32(static_cast<uint32_t>(bytes.size() - 8)));
            ASSERT_TRUE(qztest::WriteFileBytes(wav, bytes));
            // sox must still find 800 samples, which shows the splice is well formed before the
            // converter is tried on it.
            EXPECT_EQ(qztest::RunCommand({"soxi", "-s", wav}, 10000).output, "800\n");
        }
        const std::string raw = dir.File(std::string(c.encoding) + ".raw");
        QZWaveFormat f;
        ASSERT_EQ(ConvertWavToRaw(wav.c_str(), raw.c_str(), &f), 0) << c.encoding;
        EXPECT_EQ(f.formatTag, c.tag);
        EXPECT_EQ(f.samplesPerSec, 8000u);
        EXPECT_EQ(qztest::ReadFileBytes(raw).size(), c.dataBytes);
        FILE* file = fopen(wav.c_str(), "rb");
        QZWaveLayout layout;
        EXPECT_EQ(ReadWaveLayout(file, &layout), 0);
        fclose(file);
        // The extra chunks push the audio past the plain 44-byte header, so a reader that assumed
        // a fixed offset would fail here.
        EXPECT_GT(layout.dataOffset, 44) << c.encoding;
        EXPECT_EQ(layout.dataSize, c.dataBytes);
    }
}

TEST(ConvertWavToRaw, PassesAnOddChunkWithItsPadByte) {
    qztest::ScratchDir dir;
    uint8_t fmt[16];
    PackWaveFormat(Pcm(8000, 16), fmt);
    std::string body = "WAVE";
    body += "fmt " + Le32(16) + std::string(reinterpret_cast<char*>(fmt), 16);
    // The pad byte follows the 3 data bytes without being counted. A walk that moved on by 3 would
    // start the next chunk id at the pad and never match "data".
    body += "odd " + Le32(3) + std::string("abc") + std::string(1, '\0');
    body += "data" + Le32(6) + std::string("123456");
    const std::string wav = dir.File("odd.wav");
    // The RIFF size counts from "WAVE" on: 4 + 24 + 12 + 14 = 54 bytes.
    ASSERT_TRUE(qztest::WriteFileBytes(wav, "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body));
    const std::string raw = dir.File("odd.raw");
    QZWaveFormat f;
    ASSERT_EQ(ConvertWavToRaw(wav.c_str(), raw.c_str(), &f), 0);
    EXPECT_EQ(qztest::ReadFileBytes(raw), "123456");
}

// Each file stops the reader at a later stage: the RIFF id, the form type, a "data" with no "fmt "
// before it, no "data" at all, and a "data" chunk that claims 100 bytes where 2 follow.
TEST(ConvertWavToRaw, ErrorCodesOfBrokenFiles) {
    qztest::ScratchDir dir;
    uint8_t fmt[16];
    PackWaveFormat(Pcm(8000, 16), fmt);
    const std::string fmtChunk = "fmt " + Le32(16) + std::string(reinterpret_cast<char*>(fmt), 16);
    const struct {
        std::string bytes;
        int32_t result;
    } cases[] = {
        {"RIFX" + Le32(4) + "WAVE", QZ_WAVE_ERR_NO_WAVE},
        {"RIFF" + Le32(4) + "AVI ", QZ_WAVE_ERR_NO_WAVE},
        {"RIFF" + Le32(18) + "WAVEdata" + Le32(2) + "ab", QZ_WAVE_ERR_NO_FMT},
        {"RIFF" + Le32(28) + "WAVE" + fmtChunk, QZ_WAVE_ERR_NO_DATA},
        {"RIFF" + Le32(40) + "WAVE" + fmtChunk + "data" + Le32(100) + "ab", QZ_WAVE_ERR_READ_DATA},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string wav = dir.File("bad" + std::to_string(i++) + ".wav");
        ASSERT_TRUE(qztest::WriteFileBytes(wav, c.bytes));
        QZWaveFormat f;
        EXPECT_EQ(ConvertWavToRaw(wav.c_str(), dir.File("x.raw").c_str(), &f), c.result) << i;
    }
    QZWaveFormat f;
    // A missing WAV has a code of its own, unlike the raw direction, where it counts as empty
    // input.
    EXPECT_EQ(ConvertWavToRaw(dir.File("none.wav").c_str(), dir.File("x.raw").c_str(), &f),
              QZ_WAVE_ERR_OPEN_INPUT);
}

}  // namespace
