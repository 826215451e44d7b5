// The log file: safe opening, batch writing and rotation into copies 1 to 9.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/log.h"
#include "base/log_queue.h"

namespace QZAPI {
namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using LogFile = std::unique_ptr<FILE, FileCloser>;

// True when path names a regular file of this user (a link is not followed).
bool IsOwnRegularFile(const std::string& path, struct stat* st) {
    return lstat(path.c_str(), st) == 0 && S_ISREG(st->st_mode) && st->st_uid == geteuid();
}

// Opens for appending, created 0600; never through a link, never another
// user's file or a non-file.
LogFile OpenLogFile(const std::string& path) {
    if (path.empty())
        return nullptr;
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "a");
    if (!file)
        close(fd);
    return LogFile(file);
}

int64_t LogFileSize(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// The path up to and including the "." of the file's extension; "" when the
// file name has none (a "." in a folder name does not count).
std::string RotationStem(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(0, dot + 1);
}

}  // namespace

void RotateLogFiles(const char* path) {
    if (!path)
        return;
    const std::string log = path;
    const std::string stem = RotationStem(log);
    struct stat st {};
    if (stem.empty() || !IsOwnRegularFile(log, &st))
        return;
    auto copy = [&stem](int k) { return stem + static_cast<char>('0' + k); };
    unlink(copy(9).c_str());
    for (int k = 8; k >= 1; --k)
        rename(copy(k).c_str(), copy(k + 1).c_str());
    rename(log.c_str(), copy(1).c_str());
}

int WriteQueuedLogLines(size_t maxLines, LogPass pass) {
    const std::string path = GetLogTracePath();
    if (LogFileSize(path) >= GetLogTraceSizeLimit())
        RotateLogFiles(path.c_str());
    LogFile file = OpenLogFile(path);
    if (!file) {
        if (pass == LogPass::Batch)
            ClearQueuedLogLines();
        return -1;
    }
    int written = 0;
    std::string line;
    while (static_cast<size_t>(written) < maxLines && PopQueuedLogLine(line)) {
        fwrite(line.data(), 1, line.size(), file.get());
        fwrite(line.data(), 1, line.size(), stdout);
        ++written;
    }
    fflush(stdout);
    return written;
}

int WriteAllQueuedLogLines(LogPass pass) {
    // Lines logged while the pass runs wait for the next one, so a caller
    // that logs without pause cannot hold the writer (or the stop) for ever.
    const size_t queued = GetQueuedLogLineCount() + (GetDroppedLogLineCount() > 0 ? 1 : 0);
    size_t total = 0;
    while (total < queued) {
        const int written = WriteQueuedLogLines(std::min(kLogLinesPerPass, queued - total), pass);
        if (written < 0)
            return total > 0 ? static_cast<int>(total) : -1;
        if (written == 0)
            break;
        total += static_cast<size_t>(written);
    }
    return static_cast<int>(total);
}

}  // namespace QZAPI
