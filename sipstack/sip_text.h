#pragma once
// Small text helpers of the SIP parser and writer: ASCII-only case folding,
// blank trimming (blank and horizontal tab), strict decimal numbers, line
// normalising and a splitter. No locale is used.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace QZSIPAPI::siptext {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view Trim(std::string_view s) {
    // Most values come trimmed (parsed ones always): two tests then.
    if (s.empty() || (!IsBlank(s.front()) && !IsBlank(s.back()))) return s;
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Case is ignored in ASCII only (base/ascii.h).
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// Position of the first occurrence of `needle` ignoring case, or npos.
size_t FindNoCase(std::string_view s, std::string_view needle);
inline bool ContainsNoCase(std::string_view s, std::string_view needle) {
    return FindNoCase(s, needle) != std::string_view::npos;
}

// Digits only (no sign, no blanks), saturating at `max`; false when empty or
// when any other character appears.
bool ParseUnsigned(std::string_view s, uint64_t max, uint64_t& out);

// What a split leaves whole.
enum class Protect { Nothing, Quotes, QuotesAndAngles };

// Cuts `s` at `sep` and calls f(part) for each part, stopping early when f
// returns false. With Quotes, a separator inside a quoted string (with
// backslash pairs) does not cut; with QuotesAndAngles neither does one
// inside <...>. An unclosed quote or bracket runs to the end.
template <typename F>
void Split(std::string_view s, char sep, Protect protect, F&& f) {
    size_t start = 0;
    bool quoted = false;
    bool bracket = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            if (c == '\\' && i + 1 < s.size()) ++i;
            else if (c == '"') quoted = false;
        } else if (bracket) {
            if (c == '>') bracket = false;
        } else if (c == '"' && protect != Protect::Nothing) {
            quoted = true;
        } else if (c == '<' && protect == Protect::QuotesAndAngles) {
            bracket = true;
        } else if (c == sep) {
            if (!f(s.substr(start, i - start))) return;
            start = i + 1;
        }
    }
    f(s.substr(start));
}

// Length of the quoted-string at the start of `s` (which begins with a
// double quote), closing quote included; backslash pairs do not close it.
// An unclosed string runs to the end.
size_t QuotedLength(std::string_view s);

// Removes the line end of one cut line: every trailing LF, then every
// trailing CR.
inline std::string_view StripLineEnd(std::string_view line) {
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// A header or SDP line as the parser reads it: line end removed, blanks
// trimmed at both ends and every run of blanks inside made one blank; tabs
// and stray CRs count as blanks. Returns
// a view of `line` when nothing inside changes, else of `scratch`.
std::string_view NormaliseLine(std::string_view line, std::string& scratch);

// The end of the line that starts at `pos`: past its LF, or the end of
// `text`. With `folding`, lines that start with SP or HTAB continue it
// (RFC 3261 7.3.1), except after an empty line. `plain` says whether
// NormaliseLine would do no more than remove the line end. One pass.
size_t ScanLine(std::string_view text, size_t pos, bool folding, bool& plain);

}  // namespace QZSIPAPI::siptext
