#include "sipstack/sip_text.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.h"

namespace QZSIPAPI::siptext {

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

namespace {

// The line's end when `i` is at its LF: past it, or further when a
// folded line continues it.
bool EndsAtLineFeed(const char* p, size_t pos, size_t i, size_t n, bool folding) {
    if (!folding || i + 1 >= n || !IsBlank(p[i + 1])) return true;
    size_t content = pos;
    while (content < i && p[content] == '\r') ++content;
    return content == i;  // the empty line that ends the header part
}

#if defined(__SSE2__)
// Sixteen bytes at a time: one mask bit per byte that is `c`.
inline unsigned Mask(__m128i bytes, char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}
#endif

}  // namespace

size_t ScanLine(std::string_view text, size_t pos, bool folding, bool& plain) {
    const char* p = text.data();
    const size_t n = text.size();
    plain = pos >= n || !IsBlank(p[pos]);
    size_t i = pos;
#if defined(__SSE2__)
    // Each byte is looked at with the one after it: a blank before LWS, a
    // tab, or a CR not before LF makes the line one to normalise.
    while (i + 17 <= n) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const unsigned lf = Mask(here, '\n');
        const unsigned nextLf = Mask(next, '\n');
        const unsigned nextBlank = Mask(next, ' ') | Mask(next, '\t');
        const unsigned odd = Mask(here, '\t') | (Mask(here, ' ') & (nextBlank | nextLf | Mask(next, '\r'))) |
                             (Mask(here, '\r') & ~nextLf);
        if (lf == 0) {
            if (odd != 0) plain = false;
            i += 16;
            continue;
        }
        const unsigned at = static_cast<unsigned>(__builtin_ctz(lf));
        if ((odd & ((1u << at) - 1)) != 0) plain = false;
        i += at;
        if (EndsAtLineFeed(p, pos, i, n, folding)) return i + 1;
        plain = false;
        ++i;
    }
#endif
    for (; i < n; ++i) {
        const char c = p[i];
        if (static_cast<unsigned char>(c) > ' ') continue;
        const bool last = i + 1 >= n;
        if (c == ' ') {
            if (last || IsLineBlank(p[i + 1])) plain = false;
        } else if (c == '\t') {
            plain = false;
        } else if (c == '\r') {
            if (last || p[i + 1] != '\n') plain = false;
        } else if (c == '\n') {
            if (EndsAtLineFeed(p, pos, i, n, folding)) return i + 1;
            plain = false;
        }
    }
    return n;
}

}  // namespace QZSIPAPI::siptext
