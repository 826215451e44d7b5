#pragma once
#include <string>
#include <string_view>

namespace qzplat {

// Full path of the running program, read from /proc/self/exe; empty when the
// link cannot be read.
std::string executable_path();

// The folder that holds machine-wide configuration ("/etc/qzsip/"), with its
// trailing "/".
std::string config_folder();

// The per-user temporary folder "/tmp/qzsip-<uid>/", created mode 0700 on
// first use. Empty when it cannot be created, or when the name is taken by a
// link, a non-folder, another user's folder or a folder others can enter.
std::string temp_folder();

// Checks (and creates when absent) a private folder at path: owned by the
// effective user, a real folder, no access for group or others. Used by
// temp_folder(); path carries no trailing "/".
bool ensure_private_folder(const std::string& path);

// A path from a configured value with each "\" read as "/".
std::string from_config_path(std::string_view value);

}  // namespace qzplat
