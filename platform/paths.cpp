/*
 * Locates the program's file and its folders, and normalises configured paths. Failures come back
 * as an empty string or false, so callers must test the result before joining names to it.
 */
#include "platform/paths.h"

#include <cerrno>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qzplat {

std::string executable_path() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink writes no terminating zero and cuts a long target silently, so a completely filled
    // buffer is treated as failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string config_folder() { return "/etc/qzsip/"; }

bool ensure_private_folder(const std::string& path) {
    // EEXIST passes here because the checks below decide whether an existing entry is acceptable.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // lstat, so a link planted under the name is refused rather than followed.
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    return (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::string temp_folder() {
    const std::string path = "/tmp/qzsip-" + std::to_string(geteuid());
    if (!ensure_private_folder(path))
        return {};
    return path + "/";
}

std::string from_config_path(std::string_view value) {
    std::string path(value);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

}  // namespace qzplat
