/*
 * Saves the entries below one key of a registration store to a single text file and puts them
 * back. Saving collects the entries under the key's prefix, encodes them in memory and writes a
 * new file. Restoring reads and decodes the whole file before it changes any entry, writes the
 * entries under a sibling name and then swaps that in for the key. RegistrySubKeyPath checks both
 * the caller's sub-key and each entry path found in an archive, so both follow the same rules.
 */
#include "capi/registry_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "control/automation/RegistrationStore.h"

namespace QZAPI {
namespace {

constexpr std::string_view kArchiveHead = "qzsip-registry-archive 1\n";
// A key's archive beyond this is refused unread.
constexpr size_t kMaxArchive = 16 * 1024 * 1024;

// Owns one descriptor.
struct FileDescriptor {
    explicit FileDescriptor(int value) : fd(value) {}
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

bool WriteNewFile(const char* path, std::string_view bytes) {
    // O_EXCL makes the open fail on an existing file, so the unlink after a failed write removes
    // only a file created here.
    FileDescriptor file(
        ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0)
        return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ::unlink(path);
            return false;
        }
        // A write may take only part of the bytes: of 10000 with 4096 written, the next round
        // starts at the remaining 5904.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return ::fsync(file.fd) == 0;
}

std::optional<std::string> ReadWholeFile(const char* path) {
    FileDescriptor file(::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // The error test comes first, because a got of -1 cast to size_t would be a huge number.
        // An archive of exactly kMaxArchive bytes is still accepted.
        if (got < 0 || text.size() + static_cast<size_t>(got) > kMaxArchive)
            return std::nullopt;
        if (got == 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
    }
}

} // namespace

std::optional<std::string> RegistrySubKeyPath(std::string_view subKey) {
    std::string path;
    size_t start = 0;
    // The comparison includes the end, so an empty sub-key or a trailing separator yields an empty
    // last part and is refused. "A\B" gives the parts "A" and "B", then start is 4, past the size
    // of 3, and the loop ends with "A/B".
    while (start <= subKey.size()) {
        size_t end = subKey.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = subKey.size();
        const std::string_view part = subKey.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." ||
            part.find('\0') != std::string_view::npos)
            return std::nullopt;
        if (!path.empty())
            path += '/';
        path += part;
        start = end + 1;
    }
    return path;
}

std::string EncodeRegistryArchive(const std::vector<RegistryEntry>& entries) {
    std::string archive(kArchiveHead);
    for (const RegistryEntry& entry : entries) {
        // An entry "a/b" with the text "hi" becomes "a/b 2", a newline, "hi" and a newline. The
        // byte count lets a text hold newlines of its own.
        archive += entry.path + " " + std::to_string(entry.text.size()) + "\n";
        archive += entry.text + "\n";
    }
    return archive;
}

std::optional<std::vector<RegistryEntry>> DecodeRegistryArchive(std::string_view archive) {
    if (archive.substr(0, kArchiveHead.size()) != kArchiveHead)
        return std::nullopt;
    archive.remove_prefix(kArchiveHead.size());
    std::vector<RegistryEntry> entries;
    while (!archive.empty()) {
        const size_t lineEnd = archive.find('\n');
        // The search runs backwards from the line's end, so a path may hold blanks: "my key 5"
        // splits into "my key" and "5".
        const size_t blank = archive.rfind(' ', lineEnd);
        if (lineEnd == std::string_view::npos || blank == std::string_view::npos)
            return std::nullopt;
        size_t size = 0;
        const char* digits = archive.data() + blank + 1;
        const auto [end, error] = std::from_chars(digits, archive.data() + lineEnd, size);
        // The number must fill the rest of the line, so "5x", a missing count and one too large
        // for size_t are all refused.
        if (error != std::errc() || end != archive.data() + lineEnd)
            return std::nullopt;
        const std::string_view path = archive.substr(0, blank);
        // An entry is named the way a sub-key is, so it cannot climb out.
        const std::optional<std::string> clean = RegistrySubKeyPath(path);
        // Comparing with the cleaned path also refuses a backslash: "a\b" cleans to "a/b", which
        // differs.
        if (!clean || *clean != path)
            return std::nullopt;
        archive.remove_prefix(lineEnd + 1);
        if (archive.size() < size + 1 || archive[size] != '\n')
            return std::nullopt;
        entries.push_back({std::string(path), std::string(archive.substr(0, size))});
        archive.remove_prefix(size + 1);
    }
    return entries;
}

bool SaveRegistryKey(const std::string& storeRoot, std::string_view subKey, const char* file) {
    const std::optional<std::string> key = RegistrySubKeyPath(subKey);
    std::optional<qzcom::RegistrationStore> store = qzcom::RegistrationStore::Open(storeRoot, false);
    if (!key || !store || file == nullptr)
        return false;
    // The trailing slash keeps neighbours out: key "A" takes "A/x" but not "AB/x".
    const std::string prefix = *key + "/";
    std::vector<RegistryEntry> entries;
    for (const std::string& path : store->List()) {
        if (path.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::optional<std::string> text = store->ReadText(path);
        // One unreadable entry fails the whole save, before any file is created, rather than
        // leaving it out of the archive.
        if (!text)
            return false;
        // Paths are stored without the key, so an archive can be restored under a different key.
        entries.push_back({path.substr(prefix.size()), std::move(*text)});
    }
    return !entries.empty() && WriteNewFile(file, EncodeRegistryArchive(entries));
}

bool RestoreRegistryKey(const std::string& storeRoot, std::string_view subKey, const char* file) {
    const std::optional<std::string> key = RegistrySubKeyPath(subKey);
    if (!key || file == nullptr)
        return false;
    const std::optional<std::string> archive = ReadWholeFile(file);
    const auto entries = archive ? DecodeRegistryArchive(*archive) : std::nullopt;
    std::optional<qzcom::RegistrationStore> store = qzcom::RegistrationStore::Open(storeRoot, true);
    if (!entries || entries->empty() || !store)
        return false;
    // The replacement is built beside the key, under a name no key takes.
    const size_t slash = key->rfind('/');
    const std::string leaf = slash == std::string::npos ? *key : key->substr(slash + 1);
    // For key "A/B" and process 42 this gives "A/.B.restore42", and for a key "A" without a parent
    // ".A.restore42".
    const std::string beside = key->substr(0, slash == std::string::npos ? 0 : slash + 1) + "." +
                               leaf + ".restore" + std::to_string(::getpid());
    // Anything left under this name by an earlier run would otherwise be swapped in together with
    // the new entries.
    store->Remove(beside);
    for (const RegistryEntry& entry : *entries) {
        if (!store->WriteText(beside + "/" + entry.path, entry.text)) {
            store->Remove(beside);
            return false;
        }
    }
    // Up to this call only the sibling tree has been written, so the failures above leave the key
    // itself untouched.
    if (!store->Replace(*key, beside)) {
        store->Remove(beside);
        return false;
    }
    return true;
}

} // namespace QZAPI
