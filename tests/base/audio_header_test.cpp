// Audio header probes: AU and RIFF magic, WAV chunk walking with chunks
// larger than the caller's buffer, odd-sized chunks and cut-off files.

#include "base/audio_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/scratch_dir.h"

namespace {

using namespace QZAPI;

// Builds small AU and WAV files in a scratch folder and runs the two header probes on them. Le32,
// Chunk and Wave nest into a RIFF file whose size fields follow from its parts, so the expected
// data offset comes from the same strings.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The size field leaves out the pad byte: a body of 301 is stored as 301 but takes 8 + 301 + 1 =
// 310 bytes in the file.
std::string Chunk(const std::string& id, const std::string& body) {
    std::string c = id + Le32(static_cast<uint32_t>(body.size())) + body;
    if (body.size() % 2)
        c.push_back('\0');
    return c;
}

std::string Wave(const std::string& chunks) { return "RIFF" + Le32(4 + chunks.size()) + "WAVE" + chunks; }

// Declared inside the loops, so each file is closed before the next case writes to the same path.
struct OpenFile {
    explicit OpenFile(const std::string& path) : file(fopen(path.c_str(), "rb")) {}
    ~OpenFile() {
        if (file)
            fclose(file);
    }
    FILE* file;
};

TEST(AudioHeader, DetectsAuAndRiff) {
    qztest::ScratchDir dir;
    // A RIFF start gives -1 instead of an offset, and unknown magic gives 0. The last case has the
    // right magic but only four bytes, which also gives 0.
    struct Case {
        std::string bytes;
        int want;
    } cases[] = {
        {".snd" + std::string(20, '\0'), 24},
        {"RIFF" + std::string(20, '\0'), -1},
        {"ABCD" + std::string(20, '\0'), 0},
        {".snd", 0},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("probe");
        ASSERT_TRUE(qztest::WriteFileBytes(path, c.bytes));
        OpenFile f(path);
        unsigned char buffer[kAudioProbeBytes];
        EXPECT_EQ(DetectAudioFileHeader(f.file, buffer), c.want);
    }
}

TEST(AudioHeader, FindsDataAfterAListChunkLargerThanTheBuffer) {
    qztest::ScratchDir dir;
    const std::string fmt = Chunk("fmt ", std::string("\x01\x00\x01\x00", 4) + std::string(12, 'f'));
    const std::string list = Chunk("LIST", std::string(301, 'l'));  // odd: one pad byte
    const std::string data = Chunk("data", std::string(160, 'd'));
    const std::string wav = Wave(fmt + list + data);
    const std::string path = dir.File("a.wav");
    ASSERT_TRUE(qztest::WriteFileBytes(path, wav));
    OpenFile f(path);
    unsigned char buffer[64];
    uint32_t dataSize = 0;
    const int64_t offset = FindWaveDataChunk(f.file, buffer, sizeof buffer, &dataSize);
    // The offset points at the first sample byte: 12 + 24 + 310 + 8 = 354. Forgetting the pad byte
    // would land one short.
    EXPECT_EQ(offset, static_cast<int64_t>(12 + fmt.size() + list.size() + 8));
    EXPECT_EQ(dataSize, 160u);
    // The walk must leave the file's start in the buffer: 12 bytes of RIFF header plus 8 of chunk
    // header put the format tag at 20.
    EXPECT_EQ(memcmp(buffer + 12, "fmt ", 4), 0);
    EXPECT_EQ(buffer[20], 1);  // the format tag stays where the caller reads it
}

TEST(AudioHeader, RefusesFilesThatAreNotWaveOrCutShort) {
    qztest::ScratchDir dir;
    const std::string fmt = Chunk("fmt ", std::string(16, 'f'));
    // The LIST body starts at 44; adding 0xFFFFFFF0 in 32 bits would wrap to 28, back inside the
    // file.
    struct Case {
        std::string bytes;
    } cases[] = {
        {"RIFX" + Le32(4) + "WAVE"},
        {"RIFF" + Le32(4) + "AVI "},
        {Wave(fmt)},                                          // no data chunk
        {Wave(fmt + "LIST" + Le32(0xFFFFFFF0u) + "short")},  // body beyond the end
        {"RIFF"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("bad.wav");
        ASSERT_TRUE(qztest::WriteFileBytes(path, c.bytes));
        OpenFile f(path);
        unsigned char buffer[64];
        // A marker value, to show that a refusal leaves the output untouched.
        uint32_t dataSize = 7;
        EXPECT_EQ(FindWaveDataChunk(f.file, buffer, sizeof buffer, &dataSize), 0);
        EXPECT_EQ(dataSize, 7u);
    }
}

}  // namespace
