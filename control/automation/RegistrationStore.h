#pragma once
// The registration store: a folder tree of small key=value files (one
// "key=value" line each, the configuration file's syntax) that stands where
// a desktop keeps class registrations. Every file is written whole into a
// temporary name and renamed over the old one, so a reader never sees half
// an entry. Every path inside the root is opened relative to the root's
// descriptor without following links, and the root itself may not be a
// link, so nothing in the tree can redirect a write elsewhere.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzcom {

// The store of this user: <home>/.local/share/qzcom/registry, or the
// machine store /etc/qzcom/registry when running as root. "" when the home
// folder is unknown.
std::string DefaultRegistryRoot();

class RegistrationStore {
  public:
    using Values = std::vector<std::pair<std::string, std::string>>;

    // Opens the root folder, creating it (and its parents, mode 0755) when
    // `create` is set. Nothing when it is a link, not a folder, or absent.
    static std::optional<RegistrationStore> Open(const std::string& root, bool create);

    RegistrationStore(RegistrationStore&& other) noexcept;
    RegistrationStore& operator=(RegistrationStore&& other) noexcept;
    ~RegistrationStore();

    // Writes the entry at the relative path ("CLSID/{...}/class.reg"),
    // creating its folders (0755); the file gets mode 0644. False for a path
    // that climbs ("..", absolute, empty parts), for keys or values holding
    // "=" (keys only), CR, LF or NUL, or when a write fails.
    bool WriteValues(std::string_view path, const Values& values);
    // The same for a whole text file.
    bool WriteText(std::string_view path, std::string_view text);
    // The entry's values; nothing when absent or unreadable.
    std::optional<std::map<std::string, std::string>> ReadValues(std::string_view path) const;
    std::optional<std::string> ReadText(std::string_view path) const;
    // Removes the file, or the folder with all it holds; true also when it
    // was absent. Links inside are removed, never followed.
    bool Remove(std::string_view path);
    // Puts the tree at `replacement` in the place of `path` (both in the same
    // folder): exchanged in one step when `path` exists, so a reader sees the
    // old tree or the new one, never neither; the old tree is then removed.
    bool Replace(std::string_view path, std::string_view replacement);
    // Removes the folder when it holds nothing; true when it is gone.
    bool RemoveIfEmpty(std::string_view path);
    // Every file of the tree as a relative path, sorted.
    std::vector<std::string> List() const;

  private:
    explicit RegistrationStore(int rootFd) : m_rootFd(rootFd) {}

    int m_rootFd = -1;
};

} // namespace qzcom
