/*
 * Makes a uniquely named folder that goes with its object, and reads and writes whole files as raw
 * bytes.
 */
#include "support/scratch_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qztest {

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/qztest-XXXXXX";
    // Replaces the X's in place, so the pattern must be a writable array.
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_path = std::string(pattern) + "/";
}

ScratchDir::~ScratchDir() {
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qztest
