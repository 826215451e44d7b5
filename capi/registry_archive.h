#pragma once
// Saving and restoring one key of the registration store to a file. The
// file is a text archive of the key's entries:
//
//   qzsip-registry-archive 1
//   <entry path below the key> <byte count>
//   <the entry's bytes>
//   ...
//
// Both work only inside the store: a sub-key is a relative path of name
// components ("A\B" or "A/B"), resolved below the store's root without
// following links, and every entry of an archive must stay below its key.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QZAPI {

struct RegistryEntry {
    std::string path; // relative to the key
    std::string text;
};

// "A/B" for "A\B" or "A/B"; nothing for an absolute path, "." or "..", an
// empty component or a NUL.
std::optional<std::string> RegistrySubKeyPath(std::string_view subKey);

std::string EncodeRegistryArchive(const std::vector<RegistryEntry>& entries);
// Nothing for a text that is no archive, is cut short, or holds an entry
// whose path could leave its key.
std::optional<std::vector<RegistryEntry>> DecodeRegistryArchive(std::string_view archive);

// Writes the key's entries to a new file (created exclusively, never through
// a link, mode 0600); false when the store, the key or the file cannot be
// had, the key holds nothing, or the file exists.
bool SaveRegistryKey(const std::string& storeRoot, std::string_view subKey, const char* file);
// Replaces the key's whole contents with the archive's (which holds at least
// one entry): the new tree is built beside the key and swapped in, so a
// refused or failed restore leaves the store as it was.
bool RestoreRegistryKey(const std::string& storeRoot, std::string_view subKey, const char* file);

} // namespace QZAPI
