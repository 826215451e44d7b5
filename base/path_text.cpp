/*
 * Works out the program's folders and resolves one path against another. CombinePath is the
 * centre: ProgramFolder hands it the executable's path with "./" or "../", and GetRunningPath and
 * GetWorkingPath keep the answers. The bin, config and log getters add their folder name to the
 * working path and cut the result to the caller's buffer. The functions for names and extensions
 * only search or copy text.
 */
#include "base/path_text.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "base/safe_str.h"
#include "platform/paths.h"

namespace QZAPI {
namespace {

// "." and ".." resolved; the result starts with "/" and has no trailing "/".
std::string NormaliseAbsolute(const std::string& path) {
    // Works on the text alone, so ".." removes the name before it even if that name is a link.
    // "/opt/app/bin/../log//x" leaves opt, app, log, x and gives "/opt/app/log/x".
    std::vector<std::string> parts;
    size_t from = 0;
    // from ends at size + 1, past the last part; after a trailing "/" it equals size once and
    // yields an empty part, which is skipped.
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(from, slash - from);
        if (part == "..") {
            // A ".." at the root stays at the root.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// Computes a folder once it succeeds and keeps it.
class KeptPath {
public:
    template <typename Compute>
    std::string Get(Compute compute) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An empty answer is not kept, so the next call computes again. The lock covers the
        // computing, so two threads never do it at once.
        if (m_path.empty())
            m_path = compute();
        return m_path;
    }

private:
    std::mutex m_mutex;
    std::string m_path;
};

std::string ProgramFolder(const char* relative) {
    const std::string exe = qzplat::executable_path();
    // The executable's path names a file, so CombinePath drops that name: "/opt/app/bin/engine"
    // with "../" gives "/opt/app/".
    return exe.empty() ? std::string() : CombinePath(exe.c_str(), relative).GetString();
}

size_t WorkingSubfolder(char* buffer, size_t size, const char* sub) {
    if (!buffer || size == 0)
        return 0;
    const std::string working = GetWorkingPath();
    if (working.empty()) {
        buffer[0] = '\0';
        return 0;
    }
    // SafeFormat answers the length stored, not the length wanted, so the result stays below size.
    return static_cast<size_t>(SafeFormat(buffer, size, "%s%s", working.c_str(), sub));
}

}  // namespace

std::string GetRunningPath() {
    static KeptPath kept;
    return kept.Get([] { return ProgramFolder("./"); });
}

std::string GetWorkingPath() {
    // A static of its own, so this folder and the running folder are kept apart.
    static KeptPath kept;
    return kept.Get([] { return ProgramFolder("../"); });
}

size_t GetBinPath(char* buffer, size_t size) { return WorkingSubfolder(buffer, size, "bin/"); }
size_t GetConfigPath(char* buffer, size_t size) { return WorkingSubfolder(buffer, size, "config/"); }
size_t GetLogPath(char* buffer, size_t size) { return WorkingSubfolder(buffer, size, "log/"); }

CString CombinePath(const char* base, const char* relative) {
    if (!relative || *relative == '\0')
        return CString("");
    const std::string rel = qzplat::from_config_path(relative);
    if (rel[0] == '/')
        return CString(rel.c_str());
    std::string folder = qzplat::from_config_path(base ? base : "");
    // A base that names a file is cut back to its folder: "/etc/app.cfg" gives "/etc/", and plain
    // "app.cfg" gives "", which leads to the current folder below.
    if (folder.empty() || folder.back() != '/') {
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    }
    std::string joined = folder + rel;
    if (joined[0] != '/')
        joined = CurrentFolder() + "/" + joined;
    std::string full = NormaliseAbsolute(joined);
    // NormaliseAbsolute removes the trailing "/", so it is put back when the relative part asked
    // for a folder. The root already ends with one and is not doubled.
    if (rel.back() == '/' && full.back() != '/')
        full.push_back('/');
    // PATH_MAX counts the terminating zero, so a text of exactly that length is already too long.
    if (full.size() >= PATH_MAX)
        return CString("");
    return CString(full.c_str());
}

const char* FindFileExtension(const char* name) {
    if (!name)
        return nullptr;
    const char* dot = strrchr(name, '.');
    const char* slash = strrchr(name, '/');
    // A dot before the last "/" belongs to a folder: "/a.b/c" has no extension, while "x.tar.gz"
    // has ".gz".
    return (dot && (!slash || dot > slash)) ? dot : nullptr;
}

const char* GetFileNamePart(const char* path) {
    if (!path)
        return nullptr;
    const char* slash = strrchr(path, '/');
    // A path that ends with "/" gives an empty name, not null.
    return slash ? slash + 1 : path;
}

size_t CopyFileNamePart(char* buffer, size_t size, const char* path) {
    if (!path)
        return 0;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        // Here "\" separates as well, unlike in GetFileNamePart: "C:\rec\a.wav" gives "a.wav".
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return SafeStrCopy(buffer, size, name);
}

}  // namespace QZAPI
