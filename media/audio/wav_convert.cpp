/*
 * Converts between headerless audio and WAV files, holding the whole audio in memory on the way.
 * Each step has its own result code, and the first failure ends the conversion. Files are held by
 * UniqueFile, so early returns close them, while the success path closes them explicitly to catch
 * errors. Both directions open the input before the output, because opening the output empties an
 * existing file.
 */
#include "media/audio/wav_convert.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>

#include "media/audio/audio_file_open.h"
#include "media/audio/riff_chunks.h"

namespace QZAPI {
namespace {

// fclose of an owned file, as a result code.
int32_t CloseFile(UniqueFile& file, int32_t failure) {
    // Ownership is released first so the file is not closed twice. The result of fclose matters
    // for output, as buffered bytes may only reach the file then.
    FILE* f = file.release();
    return f != nullptr && fclose(f) == 0 ? QZ_WAVE_OK : failure;
}

bool ValidRate(uint32_t rate) { return rate == 4000 || rate == 6000 || rate == 8000 || rate == 11025; }

// The RIFF file around one "fmt " and one "data" chunk, as one buffer.
int32_t WriteWave(FILE* out, const QZWaveFormat& format, const uint8_t* data, uint32_t size) {
    // One scratch buffer serves each header piece in turn, so a piece must be written out before
    // the next is put in it.
    uint8_t head[kWavePCMHeaderBytes];
    memcpy(head, "RIFF", 4);
    // The RIFF size counts the pad byte but the data chunk's size does not: 5 bytes of audio add 6
    // here and are recorded as 5 below.
    PutLE32(head + 4, static_cast<uint32_t>(kWavePCMHeaderBytes - 8 + size + (size & 1u)));
    memcpy(head + 8, "WAVE", 4);
    if (fwrite(head, 1, 12, out) != 12) return QZ_WAVE_ERR_CREATE_RIFF;
    memcpy(head, "fmt ", 4);
    PutLE32(head + 4, kWaveFormatRecordBytes);
    if (fwrite(head, 1, 8, out) != 8) return QZ_WAVE_ERR_CREATE_FMT;
    PackWaveFormat(format, head);
    if (fwrite(head, 1, kWaveFormatRecordBytes, out) != kWaveFormatRecordBytes)
        return QZ_WAVE_ERR_WRITE_FMT;
    memcpy(head, "data", 4);
    PutLE32(head + 4, size);
    if (fwrite(head, 1, 8, out) != 8) return QZ_WAVE_ERR_CREATE_DATA;
    if (fwrite(data, 1, size, out) != size) return QZ_WAVE_ERR_WRITE_DATA;
    // RIFF chunks are padded to an even size.
    if ((size & 1u) != 0 && fputc(0, out) == EOF) return QZ_WAVE_ERR_WRITE_DATA;
    return QZ_WAVE_OK;
}

}  // namespace

// The name is cut at the first dot or space after the last separator, so dots in folders are kept:
// "/a.b/rec 1.raw" becomes "/a.b/rec.wav". With neither, ".wav" is just appended.
std::string DeriveWavName(const std::string& input) {
    const size_t slash = input.find_last_of("/\\");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t cut = input.find_first_of(". ", start);
    return input.substr(0, cut) + ".wav";
}

// The parameters are checked before any file is opened, so a refused format leaves an existing
// output untouched.
int32_t ConvertRawToWav(const char* input, QZWaveFormat* format, const char* output) {
    struct stat st {};
    if (input == nullptr || stat(input, &st) != 0 || st.st_size <= 0) return QZ_WAVE_ERR_EMPTY_INPUT;
    if (format == nullptr || format->channels != 1) return QZ_WAVE_ERR_CHANNELS;
    if (!ValidRate(format->samplesPerSec)) return QZ_WAVE_ERR_RATE;
    if (format->formatTag != kWaveTagPCM && format->formatTag != kWaveTagALaw &&
        format->formatTag != kWaveTagMuLaw)
        return QZ_WAVE_ERR_TAG;
    if (format->bitsPerSample != 8 && format->bitsPerSample != 16) return QZ_WAVE_ERR_BITS;
    // These derived fields are written to the caller's format and stay set even when a later step
    // fails.
    format->blockAlign = static_cast<uint16_t>(format->bitsPerSample / 8);
    format->avgBytesPerSec = format->samplesPerSec * format->blockAlign;
    // Leaves room for the header and pad byte, so the 32-bit RIFF size cannot overflow.
    if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull - kWavePCMHeaderBytes) return QZ_WAVE_ERR_READ_RAW;

    const std::string name = output != nullptr ? std::string(output) : DeriveWavName(input);
    if (name.empty() || name.size() > kMaxConvertName) return QZ_WAVE_ERR_CREATE_OUTPUT;
    UniqueFile in(OpenPlayFile(input));
    if (!in) return QZ_WAVE_ERR_OPEN_INPUT;
    UniqueFile out(OpenRecordFile(name.c_str(), RecordOpenMode::kCreate));
    if (!out) return QZ_WAVE_ERR_CREATE_OUTPUT;
    const auto size = static_cast<uint32_t>(st.st_size);
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
    if (!data) return QZ_WAVE_ERR_NO_MEMORY;
    // The size comes from the earlier stat: a file that has shrunk since then fails here, and
    // bytes added later are not converted.
    if (fread(data.get(), 1, size, in.get()) != size) return QZ_WAVE_ERR_READ_RAW;
    if (int32_t rc = WriteWave(out.get(), *format, data.get(), size); rc != 0) return rc;
    if (int32_t rc = CloseFile(in, QZ_WAVE_ERR_CLOSE_INPUT); rc != 0) return rc;
    return CloseFile(out, QZ_WAVE_ERR_CLOSE_OUTPUT);
}

int32_t ConvertWavToRaw(const char* wav, const char* output, QZWaveFormat* format) {
    UniqueFile in(OpenPlayFile(wav));
    if (!in) return QZ_WAVE_ERR_OPEN_INPUT;
    QZWaveLayout layout;
    if (int32_t rc = ReadWaveLayout(in.get(), &layout); rc != 0) return rc;
    // The caller gets the format as soon as it is known, even when the data or the output then
    // fails.
    if (format != nullptr) *format = layout.format;
    struct stat st {};
    // A data size beyond the end of the file is refused before memory is reserved for it: with
    // data at 44 in a file of 1000 bytes, at most 956 are accepted.
    if (fstat(fileno(in.get()), &st) != 0 ||
        static_cast<int64_t>(layout.dataSize) > st.st_size - layout.dataOffset)
        return QZ_WAVE_ERR_READ_DATA;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[layout.dataSize + 1]);
    if (!data) return QZ_WAVE_ERR_NO_MEMORY;
    if (fseeko(in.get(), layout.dataOffset, SEEK_SET) != 0 ||
        fread(data.get(), 1, layout.dataSize, in.get()) != layout.dataSize)
        return QZ_WAVE_ERR_READ_DATA;
    // Checked only after the audio is read, so a call without an output still fills format and
    // reports input errors first.
    if (output == nullptr) return QZ_WAVE_ERR_CREATE_OUTPUT;
    UniqueFile out(OpenRecordFile(output, RecordOpenMode::kCreate));
    if (!out) return QZ_WAVE_ERR_CREATE_OUTPUT;
    if (fwrite(data.get(), 1, layout.dataSize, out.get()) != layout.dataSize)
        return QZ_WAVE_ERR_WRITE_DATA;
    if (int32_t rc = CloseFile(in, QZ_WAVE_ERR_CLOSE_INPUT); rc != 0) return rc;
    return CloseFile(out, QZ_WAVE_ERR_CLOSE_OUTPUT);
}

}  // namespace QZAPI
