#pragma once
// Lines out of bytes that arrive in pieces: the test clients keep what came
// in a buffer and take whole lines from its front.

#include <optional>
#include <string>

namespace qztest {

// The first line of the buffer without its line feed, removed from it; empty
// while the buffer holds no line feed.
inline std::optional<std::string> TakeLine(std::string& buffer) {
    const size_t lf = buffer.find('\n');
    if (lf == std::string::npos)
        return std::nullopt;
    std::string line = buffer.substr(0, lf);
    buffer.erase(0, lf + 1);
    return line;
}

} // namespace qztest
