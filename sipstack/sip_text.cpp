#include "sipstack/sip_text.h"

#include "base/ascii.h"

namespace QZSIPAPI::siptext {

std::string_view Trim(std::string_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && QZAPI::EqualsNoCaseAscii(s.substr(0, prefix.size()), prefix);
}

size_t FindNoCase(std::string_view s, std::string_view needle) {
    if (needle.empty()) return 0;
    if (s.size() < needle.size()) return std::string_view::npos;
    const char first = QZAPI::AsciiToLower(needle[0]);
    const char firstUpper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : first;
    const size_t last = s.size() - needle.size();
    for (size_t i = 0; i <= last; ++i) {
        const char c = s[i];
        if (c != first && c != firstUpper) continue;
        if (QZAPI::EqualsNoCaseAscii(s.substr(i + 1, needle.size() - 1), needle.substr(1))) return i;
    }
    return std::string_view::npos;
}

bool ParseUnsigned(std::string_view s, uint64_t max, uint64_t& out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        v = (v > (max - d) / 10) ? max : v * 10 + d;
    }
    out = v;
    return true;
}

size_t QuotedLength(std::string_view s) {
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i + 1;
    }
    return s.size();
}

std::string_view StripLineEnd(std::string_view line) {
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// A CR inside a line is no line end (RFC 3261 7: only CR LF is) and is read
// as a blank, so no value ever ends in one; a CR LF inside a line is a
// folded line end, LWS like any blank (RFC 3261 7.3.1).
static bool IsLineBlank(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }

std::string_view NormaliseLine(std::string_view line, std::string& scratch) {
    line = StripLineEnd(line);
    size_t b = 0;
    size_t e = line.size();
    while (b < e && IsLineBlank(line[b])) ++b;
    while (e > b && IsLineBlank(line[e - 1])) --e;
    line = line.substr(b, e - b);
    bool plain = true;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (static_cast<unsigned char>(c) > ' ') continue;
        if (c == '\t' || c == '\r' || c == '\n' || (c == ' ' && i + 1 < line.size() && IsLineBlank(line[i + 1]))) {
            plain = false;
            break;
        }
    }
    if (plain) return line;
    scratch.clear();
    bool inRun = false;
    for (char c : line) {
        if (IsLineBlank(c)) {
            if (!inRun) scratch.push_back(' ');
            inRun = true;
        } else {
            scratch.push_back(c);
            inRun = false;
        }
    }
    return scratch;
}

}  // namespace QZSIPAPI::siptext
