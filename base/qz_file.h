#pragma once
// QZ_FILE_: the buffered file writer of recordings. Small blocks collect in a
// 64 KiB buffer and reach the file in large writes.
// One owner thread per wrapper.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace QZAPI {

constexpr size_t kQZFileBufferSize = 65536;

struct QZ_FILE_wrap {
    FILE* file = nullptr;  // null when the open failed: nothing is written
    std::unique_ptr<unsigned char[]> buffer;
    size_t bufferSize = 0;
    size_t fill = 0;
    bool bigWaveHeader = false;  // the 58-byte WAV header (not PCM)
    bool waveHeaderWritten = false;  // false: no header to patch at the close
};

// A wrapper on the file opened with the C mode text; the wrapper exists also
// when the open failed. Released only by QZ_FILE_Close.
QZ_FILE_wrap* QZ_FILE_Open(const char* path, const char* mode);
// The same around a file the caller opened (null allowed); the wrapper owns it.
QZ_FILE_wrap* QZ_FILE_Attach(FILE* file);
// Answers n, or 0 without a file.
size_t QZ_FILE_Write(QZ_FILE_wrap* wrapper, const void* data, size_t n);
// Writes the buffered bytes; false when the file refused them.
bool QZ_FILE_Flush(QZ_FILE_wrap* wrapper);
// fseek of the file after a flush; 0 on success as fseek, 0 also without a file.
int QZ_FILE_Seek(QZ_FILE_wrap* wrapper, int64_t offset, int origin);
// Flush, close, free.
void QZ_FILE_Close(QZ_FILE_wrap* wrapper);

}  // namespace QZAPI
