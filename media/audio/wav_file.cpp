/*
 * Starts a recording with its WAV header in place and completes the header's sizes at the close,
 * relying on two flags the open leaves in the wrapper: which header length was used and whether it
 * was written.
 */
#include "media/audio/wav_file.h"

#include <sys/stat.h>

#include <cstring>

#include "media/audio/audio_file_open.h"

namespace QZAPI {

QZ_FILE_wrap* QZ_FILE_OpenWave(const char* path, const char* mode, const QZWaveFormat& format) {
    FILE* file = nullptr;
    if (path != nullptr && mode != nullptr) {
        const bool update = strcmp(mode, "rb+") == 0 || strcmp(mode, "r+b") == 0;
        file = OpenRecordFile(path, update ? RecordOpenMode::kUpdate : RecordOpenMode::kCreate);
    }
    QZ_FILE_wrap* wrapper = QZ_FILE_Attach(file);
    wrapper->bigWaveHeader = format.formatTag != kWaveTagPCM;
    if (wrapper->file != nullptr) {
        wrapper->waveHeaderWritten = fseeko(wrapper->file, 0, SEEK_SET) == 0 &&
                                     WriteWavHeader(wrapper->file, format) == QZ_WAVE_OK;
    }
    return wrapper;
}

int32_t QZ_FILE_CloseWave(QZ_FILE_wrap* wrapper) {
    if (wrapper == nullptr) return QZ_WAVE_ERR_POSITION;
    int32_t rc = QZ_WAVE_OK;
    if (wrapper->file != nullptr && wrapper->waveHeaderWritten) {
        // Buffered audio has to reach the file first, or fstat would report too short a length.
        QZ_FILE_Flush(wrapper);
        // Mu-law represents every tag but PCM here, since WavHeaderBytes tells only those two
        // cases apart.
        const uint32_t header = static_cast<uint32_t>(WavHeaderBytes(
            wrapper->bigWaveHeader ? kWaveTagMuLaw : kWaveTagPCM));
        struct stat st {};
        uint64_t length = fstat(fileno(wrapper->file), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        // A file without audio after its header holds 0 data bytes.
        uint64_t data = length > header ? length - header : 0;
        // Keeps the RIFF size within 32 bits: with a 44-byte header the data stops at 4294967251
        // and the RIFF field becomes 4294967287.
        if (data > 0xFFFFFFFFull - header) data = 0xFFFFFFFFull - header;
        rc = PatchWavSizes(wrapper->file, static_cast<uint32_t>(data), wrapper->bigWaveHeader);
    }
    QZ_FILE_Close(wrapper);
    return rc;
}

}  // namespace QZAPI
