/*
 * Wraps POSIX calls for file tests, copies, moves and program starts, turning null paths and
 * failed calls into false or 0. Copying and the cross-device case of moving share one routine that
 * differs only in how it treats an existing target. Starting a program splits the command line
 * into an argument vector, spawns the child and then collects its exit status, either in place or
 * on a detached thread.
 */
#include "base/file_utils.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace QZAPI {
namespace {

// access answers for the real user and group IDs, not the effective ones.
bool HasAccess(const char* path, int mode) { return path && access(path, mode) == 0; }

// Closes a descriptor when the scope ends.
class FdCloser {
public:
    // Takes ownership of the descriptor. A negative one from a failed open is accepted and never
    // closed.
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() {
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor twice.
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// A write may take fewer bytes than asked: if 4096 of 65536 are written, the loop goes on with the
// remaining 61440. A call interrupted by a signal is repeated.
bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t written = write(fd, data, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

bool CopyContents(int in, int out) {
    char block[65536];
    while (true) {
        const ssize_t got = read(in, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!WriteAll(out, block, static_cast<size_t>(got)))
            return false;
    }
}

bool CopyFile(const char* from, const char* to, bool exclusive) {
    if (!from || !to)
        return false;
    FdCloser in(open(from, O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0)
        return false;
    struct stat st {};
    // Checking the open descriptor rather than the path ensures the test applies to the very file
    // that is read. Folders and devices are refused before the target is created or truncated.
    if (fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // O_EXCL makes the open fail on an existing target, while O_TRUNC empties it first.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    FdCloser out(open(to, flags, st.st_mode & 0777));
    if (out.Get() < 0)
        return false;
    return CopyContents(in.Get(), out.Get());
}

std::vector<std::string> SplitCommandLine(const char* commandLine) {
    std::vector<std::string> args;
    if (!commandLine)
        return args;
    std::string current;
    bool inQuotes = false;
    // Tells an empty quoted argument from no argument: prog "a b" "" gives three arguments, the
    // last one empty, while repeated blanks add none. Quotes may also open inside a word, and an
    // unclosed one runs to the end.
    bool hasArg = false;
    for (const char* p = commandLine; *p != '\0'; ++p) {
        if (*p == '"') {
            inQuotes = !inQuotes;
            hasArg = true;
        } else if ((*p == ' ' || *p == '\t') && !inQuotes) {
            if (hasArg)
                args.push_back(current);
            current.clear();
            hasArg = false;
        } else {
            current.push_back(*p);
            hasArg = true;
        }
    }
    if (hasArg)
        args.push_back(current);
    return args;
}

}  // namespace

bool IsDirectory(const char* path) {
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const char* path) { return path && mkdir(path, 0777) == 0; }

bool DeleteDirectory(const char* path) { return path && rmdir(path) == 0; }

bool FileExists(const char* path) { return HasAccess(path, F_OK); }
bool IsFileWritable(const char* path) { return HasAccess(path, W_OK); }
bool IsFileReadable(const char* path) { return HasAccess(path, R_OK); }
bool IsFileReadWrite(const char* path) { return HasAccess(path, R_OK | W_OK); }

bool MoveFileTo(const char* from, const char* to) {
    if (!from || !to)
        return false;
    // The kernel tests for the target and renames in one step, so no other process can create the
    // target in between.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    // Only a move across file systems goes on to the copy; other errors, such as an existing
    // target, end here.
    if (errno != EXDEV)
        return false;
    if (!CopyFile(from, to, true))
        return false;
    // The source is removed only after the copy has succeeded.
    return unlink(from) == 0;
}

bool CopyFileTo(const char* from, const char* to) { return CopyFile(from, to, false); }

int64_t GetFileLength(const char* path) {
    struct stat st {};
    if (!path || stat(path, &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_size);
}

int GetDiskFreeBytes(const char* path, uint64_t* bytes) {
    struct statvfs vfs {};
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000.
    if (!path || !bytes || statvfs(path, &vfs) != 0)
        return 0;
    *bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    return 1;
}

bool RunProgram(const char* application, const char* commandLine, bool wait) {
    std::vector<std::string> args = SplitCommandLine(commandLine);
    const std::string program = application ? application : (args.empty() ? "" : args[0]);
    if (program.empty())
        return false;
    if (args.empty())
        args.push_back(program);
    // The pointers refer to the strings in args, which must not be changed or destroyed before the
    // spawn.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return false;
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // posix_spawn returns its error number directly instead of setting errno.
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    // The pid is captured by value because the detached thread can outlive this call. The exit
    // status is dropped, so a program that fails after starting still yields true.
    auto reap = [pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    if (wait)
        reap();
    else
        std::thread(reap).detach();  // collects the exit status so no zombie stays
    return true;
}

}  // namespace QZAPI
