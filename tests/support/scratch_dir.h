#pragma once
// A private folder under /tmp for one test, removed with its contents when
// the object goes.

#include <string>

namespace qztest {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder, with a trailing "/".
    const std::string& Path() const { return m_path; }
    // Path() + name.
    std::string File(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

// Writes the bytes to the file, replacing it; false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// The whole file, "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);

}  // namespace qztest
