#include "base/audio_header.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace QZAPI {
namespace {

uint32_t LittleEndian32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The part of [offset, offset + n) that lies inside the caller's buffer.
uint64_t KeptBytes(int64_t offset, uint64_t n, size_t size) {
    if (static_cast<uint64_t>(offset) >= size)
        return 0;
    return std::min<uint64_t>(n, size - static_cast<uint64_t>(offset));
}

// Reads a chunk header at offset (the current position) into out and mirrors
// it into the caller's buffer. False when the file ends first.
bool ReadHeader(FILE* file, int64_t offset, unsigned char* out, size_t n, int64_t fileLength,
                unsigned char* buffer, size_t size) {
    if (offset + static_cast<int64_t>(n) > fileLength || fread(out, 1, n, file) != n)
        return false;
    memcpy(buffer + offset, out, KeptBytes(offset, n, size));
    return true;
}

// Passes over a chunk body of n bytes at offset, keeping the part that lies
// inside the caller's buffer. False when the file ends first.
bool PassBody(FILE* file, int64_t offset, uint64_t n, int64_t fileLength, unsigned char* buffer,
              size_t size) {
    if (n > static_cast<uint64_t>(fileLength - offset))
        return false;
    const uint64_t kept = KeptBytes(offset, n, size);
    if (kept > 0 && fread(buffer + offset, 1, kept, file) != kept)
        return false;
    const uint64_t rest = n - kept;
    return rest == 0 || fseeko(file, static_cast<off_t>(rest), SEEK_CUR) == 0;
}

}  // namespace

int DetectAudioFileHeader(FILE* file, unsigned char* buffer) {
    if (!file || !buffer)
        return 0;
    if (fread(buffer, 1, kAudioProbeBytes, file) != kAudioProbeBytes)
        return 0;
    if (memcmp(buffer, ".snd", 4) == 0)
        return static_cast<int>(kAudioProbeBytes);
    if (memcmp(buffer, "RIFF", 4) == 0)
        return -1;
    return 0;
}

int64_t FindWaveDataChunk(FILE* file, unsigned char* buffer, size_t size, uint32_t* dataSize) {
    if (!file || !buffer)
        return 0;
    struct stat st {};
    if (fstat(fileno(file), &st) != 0)
        return 0;
    const int64_t fileLength = st.st_size;
    unsigned char riff[12];
    if (!ReadHeader(file, 0, riff, sizeof riff, fileLength, buffer, size))
        return 0;
    if (memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0)
        return 0;
    int64_t offset = 12;
    while (true) {
        unsigned char header[8];
        if (!ReadHeader(file, offset, header, sizeof header, fileLength, buffer, size))
            return 0;
        const uint32_t chunkSize = LittleEndian32(header + 4);
        if (memcmp(header, "data", 4) == 0) {
            if (dataSize)
                *dataSize = chunkSize;
            return offset + 8;
        }
        const uint64_t body = static_cast<uint64_t>(chunkSize) + (chunkSize & 1u);
        offset += 8;
        if (!PassBody(file, offset, body, fileLength, buffer, size))
            return 0;
        offset += static_cast<int64_t>(body);
    }
}

}  // namespace QZAPI
