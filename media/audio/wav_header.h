#pragma once
// The WAV header that recordings carry and how its sizes are completed when
// a recording ends: 44 bytes for PCM, 58 bytes (with a "fact" chunk) for
// G.711 and any other tag. Every number is packed little-endian byte by
// byte, whatever the machine's byte order.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace QZAPI {

// The fields of a wave format record, in file order.
struct QZWaveFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t samplesPerSec = 8000;
    uint32_t avgBytesPerSec = 16000;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
};

constexpr uint16_t kWaveTagPCM = 1;
constexpr uint16_t kWaveTagALaw = 6;
constexpr uint16_t kWaveTagMuLaw = 7;
constexpr size_t kWavePCMHeaderBytes = 44;
constexpr size_t kWaveOtherHeaderBytes = 58;
constexpr size_t kWaveFormatRecordBytes = 16;

// Error codes of the WAV writers and converters (all negative).
enum QZWaveError : int32_t {
    QZ_WAVE_OK = 0,
    QZ_WAVE_ERR_OPEN_INPUT = -2,
    QZ_WAVE_ERR_READ_RAW = -3,
    QZ_WAVE_ERR_WRITE_FMT = -4,
    QZ_WAVE_ERR_READ_FMT = -5,
    QZ_WAVE_ERR_READ_DATA = -6,
    QZ_WAVE_ERR_CREATE_RIFF = -7,
    QZ_WAVE_ERR_CREATE_FMT = -8,
    QZ_WAVE_ERR_CREATE_DATA = -9,
    QZ_WAVE_ERR_NO_WAVE = -10,
    QZ_WAVE_ERR_NO_FMT = -11,
    QZ_WAVE_ERR_NO_DATA = -12,
    QZ_WAVE_ERR_ASCEND_FMT = -13,
    QZ_WAVE_ERR_CREATE_OUTPUT = -15,
    QZ_WAVE_ERR_WRITE_DATA = -16,
    QZ_WAVE_ERR_CLOSE_INPUT = -17,
    QZ_WAVE_ERR_CLOSE_OUTPUT = -18,
    QZ_WAVE_ERR_BITS = -19,
    QZ_WAVE_ERR_CHANNELS = -20,
    QZ_WAVE_ERR_RATE = -21,
    QZ_WAVE_ERR_TAG = -22,
    QZ_WAVE_ERR_HEADER = -23,
    QZ_WAVE_ERR_DATA_SIZE = -24,
    QZ_WAVE_ERR_RIFF_SIZE = -25,
    QZ_WAVE_ERR_POSITION = -26,
    QZ_WAVE_ERR_EMPTY_INPUT = -27,
    QZ_WAVE_ERR_NO_MEMORY = -28,
};

// The recording format record of an audio format code: mu-law (3) tag 7,
// A-law (4) tag 6, linear (5, 7) tag 1; one channel at 8000 Hz. False for
// any other code.
bool WaveFormatForCode(int32_t formatCode, QZWaveFormat* format);

// 44 for tag 1, 58 for any other tag.
size_t WavHeaderBytes(uint16_t formatTag);

// The header bytes for the format with both sizes 0 (the channel count is
// always written as 1); answers its length.
size_t BuildWavHeader(const QZWaveFormat& format, uint8_t* out);

// Writes the header at the file's current position: 0, or -23 when fewer
// bytes were written.
int32_t WriteWavHeader(FILE* file, const QZWaveFormat& format);

// Writes the RIFF size, the data size and (58-byte header) the sample count
// for n data bytes: 0, -25, -24, or -26 when the file cannot be positioned.
int32_t PatchWavSizes(FILE* file, uint32_t n, bool nonPCM);

// Little-endian packing shared by the audio file writers.
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The 16 bytes of a format record as a "fmt " chunk body holds them, and back.
void PackWaveFormat(const QZWaveFormat& format, uint8_t* out);
QZWaveFormat UnpackWaveFormat(const uint8_t* in);

}  // namespace QZAPI
