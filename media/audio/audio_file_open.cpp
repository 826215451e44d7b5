#include "media/audio/audio_file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace QZAPI {
namespace {

constexpr mode_t kRecordingMode = 0640;

// Keeps fd when it is a regular file, clears O_NONBLOCK and wraps it.
FILE* WrapRegular(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(fd, mode);
    if (file == nullptr) close(fd);
    return file;
}

}  // namespace

FILE* OpenPlayFile(const char* path) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    // O_NONBLOCK: opening a FIFO with no writer must not hang the caller.
    return WrapRegular(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC), "rb");
}

FILE* OpenRecordFile(const char* path, RecordOpenMode mode) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    struct stat st {};
    if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    const int common = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    if (mode == RecordOpenMode::kCreate) {
        // Opened without O_TRUNC and emptied only once it proved regular.
        const int fd = open(path, O_WRONLY | O_CREAT | common, kRecordingMode);
        FILE* file = WrapRegular(fd, "wb");
        if (file != nullptr && ftruncate(fileno(file), 0) != 0) {
            fclose(file);
            return nullptr;
        }
        return file;
    }
    return WrapRegular(open(path, O_RDWR | common), "rb+");
}

}  // namespace QZAPI
