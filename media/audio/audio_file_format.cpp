/*
 * Works out how playback should read an audio file, and supplies frame sizes and the Sun header
 * for format codes. The result starts as the caller's defaults and is then overridden, so a path
 * that learns nothing still yields headerless audio from byte 0. WAV content under either handled
 * extension goes through the same chunk walk, the only route that sets a byte limit. The file must
 * be seekable, as both routes position it themselves.
 */
#include "media/audio/audio_file_format.h"

#include <strings.h>

#include <cstring>

#include "base/audio_header.h"
#include "media/audio/riff_chunks.h"

namespace QZAPI {
namespace {

constexpr QZAudioFormatWords kMuLaw{3, 3, 96};
constexpr QZAudioFormatWords kALaw{4, 3, 96};
constexpr QZAudioFormatWords kLinear{5, 3, 112};

uint32_t BigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void PutBE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

bool ReadWave(FILE* file, const QZAudioFormatWords& defaults, QZPlayFileFormat* out) {
    QZWaveLayout layout;
    if (ReadWaveLayout(file, &layout, false) != QZ_WAVE_OK) return false;
    uint16_t tag = 0;
    if (layout.fmtOffset != 0) {
        tag = layout.format.formatTag;
        out->rate = layout.format.samplesPerSec;
        out->channels = layout.format.channels;
    } else {
        // No "fmt " chunk before the data: the word at byte 20, as the first
        // chunk's first field.
        uint8_t word[2];
        if (fseeko(file, 20, SEEK_SET) == 0 && fread(word, 1, 2, file) == 2) tag = GetLE16(word);
    }
    // Tag 0, left when neither source gave one, ends in the defaults like an unlisted tag.
    out->words = tag == kWaveTagPCM     ? kLinear
                 : tag == kWaveTagMuLaw ? kMuLaw
                 : tag == kWaveTagALaw  ? kALaw
                                        : defaults;
    out->dataStart = layout.dataOffset;
    out->limited = true;
    out->dataBytes = layout.dataSize;
    return true;
}

}  // namespace

bool HasExtension(const char* name, const char* ext) {
    // A dot in a folder name does not count: "a.wav/b" leaves "wav/b", which is not "wav".
    const char* dot = name != nullptr ? strrchr(name, '.') : nullptr;
    return dot != nullptr && strcasecmp(dot + 1, ext) == 0;
}

bool ReadPlayFileFormat(FILE* file, const char* name, const QZAudioFormatWords& defaults,
                        QZPlayFileFormat* out) {
    *out = QZPlayFileFormat{};
    out->words = defaults;
    if (HasExtension(name, "wav")) return ReadWave(file, defaults, out);
    if (!HasExtension(name, "au")) return true;
    uint8_t header[kAudioProbeBytes];
    if (fseeko(file, 0, SEEK_SET) != 0) return true;
    const int kind = DetectAudioFileHeader(file, header);
    if (kind < 0) return ReadWave(file, defaults, out);
    if (kind > 0) {
        const uint32_t encoding = BigEndian32(header + 12);
        out->words = encoding == 1 ? kMuLaw : encoding == 27 ? kALaw : encoding == 3 ? kLinear : defaults;
        out->dataStart = static_cast<int64_t>(kAudioProbeBytes);
    }
    return true;
}

// Codes 8 and 13 have a fixed size at 20 ms and 160 bytes for other periods. The other listed
// codes scale with the period: 20 ms is 160 bytes in code 3 and 320 in code 5.
int32_t PlayFrameBytes(int32_t formatCode, int32_t periodMs) {
    switch (formatCode) {
    case 3:
    case 4: return 8 * periodMs;
    case 5:
    case 7: return 16 * periodMs;
    case 8: return periodMs == 20 ? 33 : 160;
    case 9: return 2 * periodMs;
    case 10: return 3 * periodMs;
    case 11: return 4 * periodMs;
    case 12: return 5 * periodMs;
    case 13: return periodMs == 20 ? 20 : 160;
    default: return 160;
    }
}

// out must hold 24 bytes. The encoding numbers are those ReadPlayFileFormat looks for, so code 4
// is written as 27 and read back as kALaw; codes other than 3 and 4 are written as 3.
void BuildAuHeader(int32_t formatCode, uint8_t* out) {
    memcpy(out, ".snd", 4);
    PutBE32(out + 4, 24);
    PutBE32(out + 8, 0xFFFFFFFFu);
    PutBE32(out + 12, formatCode == 3 ? 1 : formatCode == 4 ? 27 : 3);
    PutBE32(out + 16, 8000);
    PutBE32(out + 20, 1);
}

}  // namespace QZAPI
