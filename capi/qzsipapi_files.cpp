// The audio file functions of the C interface: WAV conversion and the
// buffered writer of recordings, its files named by ids. The paths are the
// host's own: opening them is the job.
#include <cstddef>

#include "base/qz_file.h"
#include "capi/HandleTable.h"
#include "capi/capi_guard.h"
#include "include/qzsip/qzsipapi.h"
#include "media/audio/wav_convert.h"
#include "media/audio/wav_file.h"
#include "media/audio/wav_header.h"

namespace QZAPI {
namespace {

// A null argument or a file id that names nothing; the file functions'
// own codes are -2 and below.
constexpr int32_t kNullArgument = QZAPI_ERR_ARGUMENT;

// The C record must stay the engine's record, field for field.
static_assert(sizeof(QZAPI_WaveFormat) == sizeof(QZWaveFormat));
static_assert(offsetof(QZAPI_WaveFormat, format_tag) == offsetof(QZWaveFormat, formatTag));
static_assert(offsetof(QZAPI_WaveFormat, channels) == offsetof(QZWaveFormat, channels));
static_assert(offsetof(QZAPI_WaveFormat, samples_per_sec) ==
              offsetof(QZWaveFormat, samplesPerSec));
static_assert(offsetof(QZAPI_WaveFormat, avg_bytes_per_sec) ==
              offsetof(QZWaveFormat, avgBytesPerSec));
static_assert(offsetof(QZAPI_WaveFormat, block_align) == offsetof(QZWaveFormat, blockAlign));
static_assert(offsetof(QZAPI_WaveFormat, bits_per_sample) ==
              offsetof(QZWaveFormat, bitsPerSample));

QZWaveFormat ToWaveFormat(const QZAPI_WaveFormat& format) {
    QZWaveFormat out;
    out.formatTag = format.format_tag;
    out.channels = format.channels;
    out.samplesPerSec = format.samples_per_sec;
    out.avgBytesPerSec = format.avg_bytes_per_sec;
    out.blockAlign = format.block_align;
    out.bitsPerSample = format.bits_per_sample;
    return out;
}

void FromWaveFormat(const QZWaveFormat& format, QZAPI_WaveFormat* out) {
    out->format_tag = format.formatTag;
    out->channels = format.channels;
    out->samples_per_sec = format.samplesPerSec;
    out->avg_bytes_per_sec = format.avgBytesPerSec;
    out->block_align = format.blockAlign;
    out->bits_per_sample = format.bitsPerSample;
}

// An open file of the buffered writer; closed with the handle (a WAV
// recording with its sizes patched) unless closed already.
class FileHandle {
  public:
    FileHandle(QZ_FILE_wrap* wrapper, bool wave) : m_wrapper(wrapper), m_wave(wave) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    QZ_FILE_wrap* Get() const { return m_wrapper; }
    // The close's code: the size patch of a WAV recording, else 0.
    int32_t Close() {
        QZ_FILE_wrap* wrapper = std::exchange(m_wrapper, nullptr);
        if (wrapper == nullptr)
            return 0;
        if (m_wave)
            return QZ_FILE_CloseWave(wrapper);
        QZ_FILE_Close(wrapper);
        return 0;
    }

  private:
    QZ_FILE_wrap* m_wrapper;
    bool m_wave;
};

HandleTable<FileHandle>& Files() {
    static HandleTable<FileHandle> table;
    return table;
}

// The id of the opened file; 0 (and nothing kept) when it did not open.
int32_t Keep(QZ_FILE_wrap* wrapper, bool wave) {
    auto handle = std::make_shared<FileHandle>(wrapper, wave);
    if (wrapper == nullptr || wrapper->file == nullptr)
        return 0;
    return Files().Add(std::move(handle));
}

// The file of an id, flushed, for a positioned write; null for none.
FILE* FlushedFile(const std::shared_ptr<FileHandle>& handle) {
    if (!handle || handle->Get() == nullptr || !QZ_FILE_Flush(handle->Get()))
        return nullptr;
    return handle->Get()->file;
}

} // namespace
} // namespace QZAPI

using namespace QZAPI;

extern "C" {

int32_t QZAPI_ConvertRawToWav(const char* input, QZAPI_WaveFormat* format, const char* output) {
    if (input == nullptr || format == nullptr)
        return kNullArgument;
    return Guarded<int32_t>(kNullArgument, [&] {
        QZWaveFormat record = ToWaveFormat(*format);
        const int32_t result = ConvertRawToWav(input, &record, output);
        FromWaveFormat(record, format);
        return result;
    });
}

int32_t QZAPI_ConvertWavToRaw(const char* wav, const char* output, QZAPI_WaveFormat* format) {
    if (wav == nullptr || output == nullptr || format == nullptr)
        return kNullArgument;
    return Guarded<int32_t>(kNullArgument, [&] {
        QZWaveFormat record;
        const int32_t result = ConvertWavToRaw(wav, output, &record);
        FromWaveFormat(record, format);
        return result;
    });
}

int32_t QZAPI_FILE_Open(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr)
        return 0;
    return Guarded<int32_t>(0, [&] { return Keep(QZ_FILE_Open(path, mode), false); });
}

int32_t QZAPI_FILE_OpenWave(const char* path, const char* mode, const QZAPI_WaveFormat* format) {
    if (path == nullptr || mode == nullptr || format == nullptr)
        return 0;
    return Guarded<int32_t>(
        0, [&] { return Keep(QZ_FILE_OpenWave(path, mode, ToWaveFormat(*format)), true); });
}

int32_t QZAPI_FILE_Write(int32_t file, const void* data, int32_t size) {
    const std::shared_ptr<FileHandle> handle = Files().Find(file);
    if (!handle || data == nullptr || size <= 0)
        return 0;
    return static_cast<int32_t>(QZ_FILE_Write(handle->Get(), data, static_cast<size_t>(size)));
}

int32_t QZAPI_FILE_Close(int32_t file) {
    const std::shared_ptr<FileHandle> handle = Files().Remove(file);
    if (!handle)
        return 0;
    handle->Close();
    return 1;
}

int32_t QZAPI_FILE_CloseWave(int32_t file) {
    const std::shared_ptr<FileHandle> handle = Files().Remove(file);
    return handle ? handle->Close() : kNullArgument;
}

int32_t QZAPI_WriteWavHeader(int32_t file, const QZAPI_WaveFormat* format) {
    FILE* target = FlushedFile(Files().Find(file));
    if (target == nullptr || format == nullptr)
        return kNullArgument;
    return WriteWavHeader(target, ToWaveFormat(*format));
}

int32_t QZAPI_PatchWavSizes(int32_t file, uint32_t data_bytes, int32_t non_pcm) {
    FILE* target = FlushedFile(Files().Find(file));
    if (target == nullptr)
        return kNullArgument;
    return PatchWavSizes(target, data_bytes, non_pcm != 0);
}

} // extern "C"
