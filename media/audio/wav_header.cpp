/*
 * Turns audio formats into WAV headers and fills in the lengths once the amount of audio is known.
 * BuildWavHeader lays the header out in memory with zero sizes, WriteWavHeader puts it into the
 * file, and PatchWavSizes later seeks back to overwrite those zeros. Writing and patching must
 * agree on PCM or non-PCM, because that choice fixes the offsets.
 */
#include "media/audio/wav_header.h"

#include <cerrno>
#include <cstring>

namespace QZAPI {

// The local record starts from the struct's defaults, which supply the one channel and 8000 Hz. An
// unknown code leaves the caller's record untouched.
bool WaveFormatForCode(int32_t formatCode, QZWaveFormat* format) {
    if (format == nullptr) return false;
    QZWaveFormat f;
    switch (formatCode) {
    case 3:
    case 4:
        f.formatTag = formatCode == 3 ? kWaveTagMuLaw : kWaveTagALaw;
        f.bitsPerSample = 8;
        f.avgBytesPerSec = 8000;
        f.blockAlign = 1;
        break;
    case 5:
    case 7:
        f.formatTag = kWaveTagPCM;
        f.bitsPerSample = 16;
        f.avgBytesPerSec = 16000;
        f.blockAlign = 2;
        break;
    default:
        return false;
    }
    *format = f;
    return true;
}

size_t WavHeaderBytes(uint16_t formatTag) {
    return formatTag == kWaveTagPCM ? kWavePCMHeaderBytes : kWaveOtherHeaderBytes;
}

void PackWaveFormat(const QZWaveFormat& format, uint8_t* out) {
    PutLE16(out, format.formatTag);
    PutLE16(out + 2, format.channels);
    PutLE32(out + 4, format.samplesPerSec);
    PutLE32(out + 8, format.avgBytesPerSec);
    PutLE16(out + 12, format.blockAlign);
    PutLE16(out + 14, format.bitsPerSample);
}

QZWaveFormat UnpackWaveFormat(const uint8_t* in) {
    QZWaveFormat f;
    f.formatTag = GetLE16(in);
    f.channels = GetLE16(in + 2);
    f.samplesPerSec = GetLE32(in + 4);
    f.avgBytesPerSec = GetLE32(in + 8);
    f.blockAlign = GetLE16(in + 12);
    f.bitsPerSample = GetLE16(in + 14);
    return f;
}

size_t BuildWavHeader(const QZWaveFormat& format, uint8_t* out) {
    const bool pcm = format.formatTag == kWaveTagPCM;
    const size_t length = WavHeaderBytes(format.formatTag);
    memset(out, 0, length);
    memcpy(out, "RIFF", 4);
    memcpy(out + 8, "WAVE", 4);
    memcpy(out + 12, "fmt ", 4);
    // The non-PCM chunk body is the 16-byte record plus a 2-byte count of extra format bytes,
    // which the memset left at 0.
    PutLE32(out + 16, pcm ? 16 : 18);
    QZWaveFormat written = format;
    written.channels = 1;
    // Derived from rate and block align, not taken from the caller's field: 8000 * 2 gives 16000.
    written.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    PackWaveFormat(written, out + 20);
    if (pcm) {
        memcpy(out + 36, "data", 4);
    } else {
        // Bytes 36-37: no extra format bytes; the sample count follows in "fact".
        memcpy(out + 38, "fact", 4);
        PutLE32(out + 42, 4);
        memcpy(out + 50, "data", 4);
    }
    return length;
}

int32_t WriteWavHeader(FILE* file, const QZWaveFormat& format) {
    uint8_t header[kWaveOtherHeaderBytes];
    const size_t length = BuildWavHeader(format, header);
    if (file == nullptr || fwrite(header, 1, length, file) != length) return QZ_WAVE_ERR_HEADER;
    return QZ_WAVE_OK;
}

namespace {

// -26 for an invalid file or position, else the caller's code.
int32_t WriteAt(FILE* file, long offset, uint32_t value, int32_t failure) {
    if (fseek(file, offset, SEEK_SET) != 0)
        return errno == EBADF || errno == EINVAL ? QZ_WAVE_ERR_POSITION : failure;
    uint8_t bytes[4];
    PutLE32(bytes, value);
    return fwrite(bytes, 1, 4, file) == 4 ? QZ_WAVE_OK : failure;
}

}  // namespace

int32_t PatchWavSizes(FILE* file, uint32_t n, bool nonPCM) {
    if (file == nullptr) return QZ_WAVE_ERR_POSITION;
    const uint32_t header = nonPCM ? kWaveOtherHeaderBytes : kWavePCMHeaderBytes;
    // The RIFF size leaves out the first 8 bytes of the file: 1000 data bytes give 1036 with the
    // 44-byte header and 1050 with the 58-byte one.
    if (int32_t rc = WriteAt(file, 4, n + header - 8, QZ_WAVE_ERR_RIFF_SIZE); rc != 0) return rc;
    // The data size fills the last 4 header bytes, at offset 40 or 54.
    if (int32_t rc = WriteAt(file, static_cast<long>(header) - 4, n, QZ_WAVE_ERR_DATA_SIZE); rc != 0)
        return rc;
    if (nonPCM) {
        if (int32_t rc = WriteAt(file, 46, n, QZ_WAVE_ERR_DATA_SIZE); rc != 0) return rc;
    }
    // A buffered write can fail as late as this flush, so its result counts too. The file position
    // stays at 44 or 50 afterwards; seek before writing more audio.
    return fflush(file) == 0 ? QZ_WAVE_OK : QZ_WAVE_ERR_DATA_SIZE;
}

}  // namespace QZAPI
