/*
 * Turns identifiers into text and back. The parser moves one position through the text, and each
 * helper advances it only past characters it accepts, so the first wrong character ends the parse
 * with no result.
 */
#include "control/automation/Guid.h"

#include <cstdio>

namespace qzcom {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at `at`; false on any other character.
bool ReadHex(std::string_view text, size_t& at, int digits, uint64_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i, ++at) {
        const int digit = at < text.size() ? HexDigit(text[at]) : -1;
        if (digit < 0)
            return false;
        // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

bool ReadDash(std::string_view text, size_t& at) {
    if (at >= text.size() || text[at] != '-')
        return false;
    ++at;
    return true;
}

} // namespace

std::string GuidToText(const QZGuid& g) {
    // The text takes 38 characters and the terminator, which fits in 40.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g.data1, g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                  g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

std::optional<QZGuid> GuidFromText(std::string_view text) {
    // Braces are dropped only as a pair. What remains must be 36 long: 32 digits and 4 dashes.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return std::nullopt;
    QZGuid guid{};
    size_t at = 0;
    uint64_t value = 0;
    if (!ReadHex(text, at, 8, value))
        return std::nullopt;
    guid.data1 = static_cast<uint32_t>(value);
    if (!ReadDash(text, at) || !ReadHex(text, at, 4, value))
        return std::nullopt;
    guid.data2 = static_cast<uint16_t>(value);
    if (!ReadDash(text, at) || !ReadHex(text, at, 4, value))
        return std::nullopt;
    guid.data3 = static_cast<uint16_t>(value);
    if (!ReadDash(text, at))
        return std::nullopt;
    for (int i = 0; i < 8; ++i) {
        // The last dash comes after two of the eight bytes. The reads then end exactly at position
        // 36, so nothing can trail.
        if (i == 2 && !ReadDash(text, at))
            return std::nullopt;
        if (!ReadHex(text, at, 2, value))
            return std::nullopt;
        guid.data4[i] = static_cast<uint8_t>(value);
    }
    return guid;
}

} // namespace qzcom
