/*
 * Finds the format and audio data of a WAV file by stepping from chunk header to chunk header.
 * Each step seeks to an offset computed from the previous header, so it does not matter how much
 * of a chunk was read. The walk stops at the first "data" chunk, and a format placed after it is
 * not seen.
 */
#include "media/audio/riff_chunks.h"

#include <sys/stat.h>

#include <cstring>

namespace QZAPI {

int32_t ReadWaveLayout(FILE* file, QZWaveLayout* layout, bool requireFormat) {
    if (file == nullptr || layout == nullptr) return QZ_WAVE_ERR_NO_WAVE;
    *layout = QZWaveLayout{};
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || fseeko(file, 0, SEEK_SET) != 0) return QZ_WAVE_ERR_NO_WAVE;
    const int64_t fileLength = st.st_size;
    uint8_t riff[12];
    if (fread(riff, 1, sizeof riff, file) != sizeof riff || memcmp(riff, "RIFF", 4) != 0 ||
        memcmp(riff + 8, "WAVE", 4) != 0)
        return QZ_WAVE_ERR_NO_WAVE;
    int64_t offset = 12;
    while (offset + 8 <= fileLength) {
        uint8_t header[8];
        if (fseeko(file, offset, SEEK_SET) != 0 || fread(header, 1, 8, file) != 8) break;
        const uint32_t size = GetLE32(header + 4);
        const int64_t body = offset + 8;
        // Only the first "fmt " chunk counts; a later one is skipped like an unknown chunk.
        if (memcmp(header, "fmt ", 4) == 0 && layout->fmtOffset == 0) {
            uint8_t record[kWaveFormatRecordBytes];
            if (size < kWaveFormatRecordBytes ||
                fread(record, 1, sizeof record, file) != sizeof record)
                return QZ_WAVE_ERR_READ_FMT;
            layout->fmtOffset = body;
            layout->fmtSize = size;
            layout->format = UnpackWaveFormat(record);
        } else if (memcmp(header, "data", 4) == 0) {
            if (layout->fmtOffset == 0 && requireFormat) return QZ_WAVE_ERR_NO_FMT;
            layout->dataOffset = body;
            layout->dataSize = size;
            return QZ_WAVE_OK;
        }
        // 64-bit arithmetic keeps a huge size from wrapping back into the file. A chunk at 12 with
        // size 5 has its body at 20, and the next header is at 20 + 5 + 1 = 26.
        offset = body + static_cast<int64_t>(size) + (size & 1u);
    }
    if (layout->fmtOffset == 0 && requireFormat) return QZ_WAVE_ERR_NO_FMT;
    return QZ_WAVE_ERR_NO_DATA;
}

}  // namespace QZAPI
