/*
 * Gathers small writes in the wrapper's buffer and passes them to the FILE in bulk. The caller
 * holds the wrapper from Open or Attach until Close, and fill counts the bytes still waiting.
 * Large writes, seeks and the close flush first, so bytes reach the file in the order and at the
 * place they were written.
 */
#include "base/qz_file.h"

#include <cstring>

namespace QZAPI {

QZ_FILE_wrap* QZ_FILE_Open(const char* path, const char* mode) {
    return QZ_FILE_Attach(path && mode ? fopen(path, mode) : nullptr);
}

QZ_FILE_wrap* QZ_FILE_Attach(FILE* file) {
    auto wrapper = std::make_unique<QZ_FILE_wrap>();
    wrapper->file = file;
    if (wrapper->file) {
        // setvbuf is allowed only before other operations on the stream, so a file must be
        // attached before it is read or written.
        setvbuf(wrapper->file, nullptr, _IONBF, 0);  // the wrapper buffers itself
        wrapper->buffer = std::make_unique<unsigned char[]>(kQZFileBufferSize);
        wrapper->bufferSize = kQZFileBufferSize;
    }
    return wrapper.release();
}

bool QZ_FILE_Flush(QZ_FILE_wrap* wrapper) {
    if (!wrapper || !wrapper->file)
        return false;
    const size_t pending = wrapper->fill;
    // Cleared before the write, so bytes the file refused are not sent again by the next flush.
    wrapper->fill = 0;
    return pending == 0 || fwrite(wrapper->buffer.get(), 1, pending, wrapper->file) == pending;
}

size_t QZ_FILE_Write(QZ_FILE_wrap* wrapper, const void* data, size_t n) {
    if (!wrapper || !wrapper->file)
        return 0;
    if (!data || n == 0)
        return n;
    // A block as large as the buffer goes straight to the file, after the waiting bytes that
    // precede it.
    if (n >= wrapper->bufferSize) {
        QZ_FILE_Flush(wrapper);
        fwrite(data, 1, n, wrapper->file);
        return n;
    }
    // With 65000 bytes waiting, 536 more would fill the buffer, so it is flushed first; n is
    // smaller than the buffer and then fits.
    if (wrapper->fill + n >= wrapper->bufferSize)
        QZ_FILE_Flush(wrapper);
    memcpy(wrapper->buffer.get() + wrapper->fill, data, n);
    wrapper->fill += n;
    return n;
}

int QZ_FILE_Seek(QZ_FILE_wrap* wrapper, int64_t offset, int origin) {
    if (!wrapper || !wrapper->file)
        return 0;
    // The waiting bytes belong at the old position.
    QZ_FILE_Flush(wrapper);
    return fseeko(wrapper->file, static_cast<off_t>(offset), origin);
}

void QZ_FILE_Close(QZ_FILE_wrap* wrapper) {
    if (!wrapper)
        return;
    std::unique_ptr<QZ_FILE_wrap> owned(wrapper);
    if (owned->file) {
        QZ_FILE_Flush(owned.get());
        fclose(owned->file);
    }
}

}  // namespace QZAPI
