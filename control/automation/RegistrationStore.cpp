/*
 * Stores registration entries as files in a folder tree below one root, as free text or as
 * key=value lines. Store paths are split and checked first, then walked one folder at a time from
 * the root's open descriptor, with links refused on the way. A write fills a temporary file and
 * renames it into place, so a reader meets the old text or the new one. Open comes first and gives
 * the store its descriptor, which moves with the store and is closed by its last holder.
 */
#include "control/automation/RegistrationStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace qzcom {
namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

// Owns one descriptor.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    // Closes the descriptor held so far before taking the other's. OpenFolders relies on this to
    // let go of each parent as it steps down.
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = other.Take();
        }
        return *this;
    }
    int Get() const { return m_fd; }
    // Hands the descriptor to the caller, who must close it; the destructor then has nothing to
    // do.
    int Take() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    int m_fd;
};

// The parts of a relative path; nothing for a path that could leave the
// root or names nothing.
std::optional<std::vector<std::string>> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty() || path.front() == '/')
        return std::nullopt;
    size_t start = 0;
    // The test includes the end position so that a trailing slash is noticed: "a/" yields "a",
    // then an empty part at position 2, and is refused. "a/b" ends with start at 4, past its size
    // of 3.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view part = path.substr(start, slash - start);
        // ".." would climb out of the root, "." and empty parts would give one entry several
        // spellings, and a zero byte would cut the name short in the system calls.
        if (part.empty() || part == "." || part == ".." ||
            part.find('\0') != std::string_view::npos)
            return std::nullopt;
        parts.emplace_back(part);
        start = slash + 1;
    }
    return parts;
}

int OpenFolderAt(int parent, const std::string& name) {
    // O_NOFOLLOW makes the open fail when the name is a link, and O_DIRECTORY when it is a plain
    // file.
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens (creating when asked) the folders of parts[0 .. count-1] below the
// root; -1 when one is a link, not a folder or cannot be made.
int OpenFolders(int root, const std::vector<std::string>& parts, size_t count, bool create) {
    // Works on a duplicate so that closing it leaves the root open. With count 0 the duplicate
    // itself is returned; in either case the caller owns the result.
    UniqueFd current(::dup(root));
    for (size_t i = 0; i < count && current.Get() >= 0; ++i) {
        // An existing name is no error here, since the open below decides whether it is a folder.
        if (create && ::mkdirat(current.Get(), parts[i].c_str(), kFolderMode) != 0 &&
            errno != EEXIST)
            return -1;
        UniqueFd next(OpenFolderAt(current.Get(), parts[i]));
        if (next.Get() < 0)
            return -1;
        current = UniqueFd(next.Take());
    }
    return current.Take();
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take only part of the bytes, so the loop goes on with the rest and repeats a
        // call that a signal interrupted.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool IsCleanText(std::string_view text) {
    // A line break inside a key or value would be read back as a separate line. The explicit
    // length of 3 makes the zero byte part of the search set.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Removes everything inside the open folder, then nothing else.
bool EmptyFolder(int folder) {
    // The directory stream takes over the descriptor it is given and closes it, so it gets a
    // duplicate; folder is still needed for the removals below.
    UniqueFd listing(::dup(folder));
    DIR* dir = listing.Get() >= 0 ? ::fdopendir(listing.Get()) : nullptr;
    if (dir == nullptr)
        return false;
    listing.Take(); // the stream owns it now
    // Names are collected before anything is removed, because deleting entries during readdir can
    // disturb the listing.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    bool removed = true;
    for (const std::string& name : names) {
        // Looks at the entry itself, so a link to a folder is unlinked as a link and its target is
        // left alone.
        struct stat info {};
        // An entry that cannot be examined is passed over without marking a failure. If it still
        // exists, the caller's removal of this folder fails.
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            UniqueFd child(OpenFolderAt(folder, name));
            // removed stands last so that an earlier failure does not skip the work: the remaining
            // entries are still deleted, and the result stays false.
            removed = child.Get() >= 0 && EmptyFolder(child.Get()) && removed;
            removed = ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 && removed;
        } else {
            removed = ::unlinkat(folder, name.c_str(), 0) == 0 && removed;
        }
    }
    return removed;
}

void ListFolder(int folder, const std::string& prefix, std::vector<std::string>& out) {
    UniqueFd listing(::dup(folder));
    DIR* dir = listing.Get() >= 0 ? ::fdopendir(listing.Get()) : nullptr;
    if (dir == nullptr)
        return;
    listing.Take();
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            UniqueFd child(OpenFolderAt(folder, name));
            // The prefix grows with each level: file "c" in folder "b" of folder "a" is listed as
            // "a/b/c". A folder that cannot be opened is left out.
            if (child.Get() >= 0)
                ListFolder(child.Get(), prefix + name + "/", out);
        } else {
            out.push_back(prefix + name);
        }
    }
}

bool MakeFolders(const std::string& path) {
    // The search starts at 1 to pass the leading slash. For "/a/b/c" the loop makes "/a" and
    // "/a/b", and the last mkdir makes the full path.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        if (::mkdir(path.substr(0, at).c_str(), kFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    return ::mkdir(path.c_str(), kFolderMode) == 0 || errno == EEXIST;
}

} // namespace

std::string DefaultRegistryRoot() {
    if (::geteuid() == 0)
        return "/etc/qzcom/registry";
    // The home folder comes from the user database, not from the environment. Without an absolute
    // home path there is no default root.
    const passwd* user = ::getpwuid(::getuid());
    if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/')
        return {};
    return std::string(user->pw_dir) + "/.local/share/qzcom/registry";
}

std::optional<RegistrationStore> RegistrationStore::Open(const std::string& root, bool create) {
    std::string path = root;
    // Trailing slashes go because with one the system would follow a link in the last place
    // despite O_NOFOLLOW. "/srv/reg//" becomes "/srv/reg", while a lone "/" stays.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    if (create && !MakeFolders(path))
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    return RegistrationStore(fd);
}

RegistrationStore::RegistrationStore(RegistrationStore&& other) noexcept
    : m_rootFd(other.m_rootFd) {
    // Marks the source as empty, otherwise both destructors would close the same descriptor.
    other.m_rootFd = -1;
}

RegistrationStore& RegistrationStore::operator=(RegistrationStore&& other) noexcept {
    if (this != &other) {
        if (m_rootFd >= 0)
            ::close(m_rootFd);
        m_rootFd = other.m_rootFd;
        other.m_rootFd = -1;
    }
    return *this;
}

RegistrationStore::~RegistrationStore() {
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

bool RegistrationStore::WriteValues(std::string_view path, const Values& values) {
    std::string text;
    for (const auto& [key, value] : values) {
        // ReadValues splits a line at its first '=', so a key must not contain one, but a value
        // may: "a" with "b=c" is written as "a=b=c" and reads back intact. One bad pair refuses
        // the whole set before anything is written.
        if (key.empty() || key.find('=') != std::string::npos || !IsCleanText(key) ||
            !IsCleanText(value))
            return false;
        text += key + "=" + value + "\n";
    }
    return WriteText(path, text);
}

bool RegistrationStore::WriteText(std::string_view path, std::string_view text) {
    const auto parts = SplitPath(path);
    if (!parts || text.find('\0') != std::string_view::npos)
        return false;
    // Missing parent folders are created here and stay even if the write then fails.
    UniqueFd folder(OpenFolders(m_rootFd, *parts, parts->size() - 1, true));
    if (folder.Get() < 0)
        return false;
    const std::string& name = parts->back();
    // The temporary file lies in the target's own folder because a rename is atomic only within
    // one file system. For name "x" and process 42 it is ".x.tmp42".
    const std::string temporary = "." + name + ".tmp" + std::to_string(::getpid());
    ::unlinkat(folder.Get(), temporary.c_str(), 0); // a leftover of a crashed write
    UniqueFd file(::openat(folder.Get(), temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (file.Get() < 0)
        return false;
    // The mode is set again because the process's umask may have cleared bits at creation. The
    // sync comes before the rename, so that after a crash the final name does not point to text
    // that never reached the disk.
    const bool written = ::fchmod(file.Get(), kFileMode) == 0 && WriteAll(file.Get(), text) &&
                         ::fsync(file.Get()) == 0;
    if (!written || ::renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0) {
        ::unlinkat(folder.Get(), temporary.c_str(), 0);
        return false;
    }
    ::fsync(folder.Get());
    return true;
}

std::optional<std::string> RegistrationStore::ReadText(std::string_view path) const {
    const auto parts = SplitPath(path);
    if (!parts)
        return std::nullopt;
    UniqueFd folder(OpenFolders(m_rootFd, *parts, parts->size() - 1, false));
    if (folder.Get() < 0)
        return std::nullopt;
    UniqueFd file(
        ::openat(folder.Get(), parts->back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.Get() < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        // End of file is the one successful way out, so an empty file gives an empty text while a
        // missing one gives no value.
        if (got == 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
    }
}

std::optional<std::map<std::string, std::string>>
RegistrationStore::ReadValues(std::string_view path) const {
    const std::optional<std::string> text = ReadText(path);
    if (!text)
        return std::nullopt;
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        const std::string line = text->substr(start, end - start);
        const size_t equals = line.find('=');
        // Lines without '=' or with an empty key are skipped, and a repeated key keeps its last
        // value: "a=1", "b", "a=2" gives only a with 2.
        if (equals != std::string::npos && equals > 0)
            values[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return values;
}

bool RegistrationStore::Remove(std::string_view path) {
    const auto parts = SplitPath(path);
    if (!parts)
        return false;
    UniqueFd folder(OpenFolders(m_rootFd, *parts, parts->size() - 1, false));
    // A missing parent means the entry is already gone, which counts as success; the same holds
    // for the entry itself below.
    if (folder.Get() < 0)
        return errno == ENOENT;
    const std::string& name = parts->back();
    struct stat info {};
    if (::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(folder.Get(), name.c_str(), 0) == 0;
    // Removing a folder needs it empty, so its contents go first. If some of them cannot be
    // deleted, the folder stays with what is left.
    UniqueFd target(OpenFolderAt(folder.Get(), name));
    if (target.Get() < 0 || !EmptyFolder(target.Get()))
        return false;
    return ::unlinkat(folder.Get(), name.c_str(), AT_REMOVEDIR) == 0;
}

bool RegistrationStore::Replace(std::string_view path, std::string_view replacement) {
    const auto parts = SplitPath(path);
    const auto other = SplitPath(replacement);
    // Both paths must name entries of the same folder, such as "x/lib" and "x/lib.new", since only
    // one folder is opened for the rename.
    if (!parts || !other || parts->size() != other->size() ||
        !std::equal(parts->begin(), parts->end() - 1, other->begin()))
        return false;
    UniqueFd folder(OpenFolders(m_rootFd, *parts, parts->size() - 1, false));
    if (folder.Get() < 0)
        return false;
    const char* name = parts->back().c_str();
    const char* with = other->back().c_str();
    // The exchange swaps the two names in one step, so path is at no moment absent. The old
    // content then sits under replacement and is removed there; if that removal fails the result
    // is false although the new content is in place.
    if (::renameat2(folder.Get(), with, folder.Get(), name, RENAME_EXCHANGE) == 0)
        return Remove(replacement);
    // ENOENT means one of the names is missing. If it is path, a plain move finishes the job and
    // refuses to overwrite an entry that appeared meanwhile; if it is replacement, this rename
    // fails too.
    return errno == ENOENT &&
           ::renameat2(folder.Get(), with, folder.Get(), name, RENAME_NOREPLACE) == 0;
}

bool RegistrationStore::RemoveIfEmpty(std::string_view path) {
    const auto parts = SplitPath(path);
    if (!parts)
        return false;
    UniqueFd folder(OpenFolders(m_rootFd, *parts, parts->size() - 1, false));
    if (folder.Get() < 0)
        return errno == ENOENT;
    // The system refuses to remove a folder that has entries, so it makes the emptiness test and
    // the removal one step. A plain file also gives false.
    return ::unlinkat(folder.Get(), parts->back().c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

std::vector<std::string> RegistrationStore::List() const {
    std::vector<std::string> files;
    ListFolder(m_rootFd, "", files);
    // Directory order is unspecified, so sorting gives a stable result.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace qzcom
