#pragma once
// Readers for the elements of the SIP grammar (RFC 3261 25.1): LWS, tokens,
// host, port, host:port, the Via sent-protocol and sent-by, name-addr and
// addr-spec, SIP URI parts, parameters, CSeq and Content-Length. Every
// reader is pure: it takes a view, fills views into the same text and
// allocates nothing, so it is safe on any thread and on any input. Each
// other part of the engine that reads one of these elements calls the
// reader here.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace QZSIPAPI::sipgrammar {

// --- characters and white space ---

// SP or HTAB (WSP of RFC 5234).
inline bool IsWsp(char c) { return c == ' ' || c == '\t'; }
// A CR, LF, SP or HTAB: what LWS, folded or not, is made of. One bit test:
// the parser asks this at both ends of nearly every value.
inline bool IsLwsChar(char c) {
    constexpr uint64_t kLws = (uint64_t{1} << ' ') | (uint64_t{1} << '\t') |
                              (uint64_t{1} << '\r') | (uint64_t{1} << '\n');
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && ((kLws >> u) & 1) != 0;
}
// token characters (RFC 3261 25.1: alphanum and -.!%*_+`'~).
inline bool IsTokenChar(char c) {
    // One bit per character of 0 to 127 (the parser asks for every byte).
    constexpr uint64_t kLow = (uint64_t{1} << '!') | (uint64_t{1} << '%') | (uint64_t{1} << '\'') |
                              (uint64_t{1} << '*') | (uint64_t{1} << '+') | (uint64_t{1} << '-') |
                              (uint64_t{1} << '.') | (uint64_t{0x3ff} << '0');
    constexpr uint64_t kHigh = (uint64_t{0x3ffffff} << ('A' - 64)) | (uint64_t{1} << ('_' - 64)) |
                               (uint64_t{1} << ('`' - 64)) | (uint64_t{0x3ffffff} << ('a' - 64)) |
                               (uint64_t{1} << ('~' - 64));
    const auto u = static_cast<unsigned char>(c);
    return u < 64 ? (kLow >> u) & 1 : u < 128 && ((kHigh >> (u - 64)) & 1);
}
// Whole text is a non-empty token.
bool IsToken(std::string_view s);

// Leading or surrounding LWS removed (folded line ends count as LWS).
inline std::string_view SkipLws(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && IsLwsChar(s[b])) ++b;
    return s.substr(b);
}
// TrimLws of a text with LWS at an end or both.
std::string_view TrimLwsAtEnds(std::string_view s);
inline std::string_view TrimLws(std::string_view s) {
    // Most texts have none: two tests, no call.
    if (s.empty() || (!IsLwsChar(s.front()) && !IsLwsChar(s.back()))) return s;
    return TrimLwsAtEnds(s);
}

// Length of the quoted-string at the start of `s` (which begins with a
// double quote), closing quote included; a backslash escapes the next
// character. 0 when the string is not closed.
size_t QuotedStringLength(std::string_view s);

// Position of the first `sep` outside quoted strings and <...>, or npos.
size_t FindUnprotected(std::string_view s, char sep, size_t from = 0);

// Calls f(item) for each item of a list cut at `sep` outside quoted
// strings and <...>, each item trimmed of LWS; empty items (",,") are
// skipped, as RFC 3261 7.3.1 allows. Stops when f returns false; false then.
template <typename F>
bool ForEachItem(std::string_view s, char sep, F&& f) {
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = FindUnprotected(s, sep, start);
        if (end == std::string_view::npos) end = s.size();
        const std::string_view item = TrimLws(s.substr(start, end - start));
        if (!item.empty() && !f(item)) return false;
        start = end + 1;
    }
    return true;
}

// --- numbers ---

// 1*DIGIT into a value no larger than `max`; false for anything else
// (sign, blank, "0x", exponent, overflow).
bool ReadDecimal(std::string_view s, uint64_t max, uint64_t& out);
// port = 1*DIGIT, 0 to 65535.
bool ReadPort(std::string_view s, uint16_t& port);

// --- hosts ---

enum class HostKind { None, Name, IPv4, IPv6 };

// host = hostname / IPv4address / IPv6reference. A hostname is any
// dot-separated run of labels (single-label names such as "pbx" included);
// digits and dots that are no dotted quad are no host.
HostKind ReadHost(std::string_view s);

struct HostPort {
    std::string_view host;
    HostKind kind = HostKind::None;
    uint16_t port = 0;
    bool hasPort = false;
    std::string_view portText;  // the digits as written
};

// hostport = host [ ":" port ], the whole text; LWS around the colon is
// accepted as in a Via sent-by (RFC 3261 25.1 uses COLON there).
bool ReadHostPort(std::string_view s, HostPort& out);

// --- Via ---

struct ViaValue {
    std::string_view protocolName;     // "SIP"
    std::string_view protocolVersion;  // "2.0"
    std::string_view transport;        // "UDP"
    std::string_view sentBy;           // "host" or "host:port", LWS removed at its ends
    HostPort hostPort;
    std::string_view params;           // from the first ';', without it; may be empty
};

// via-parm = sent-protocol LWS sent-by *( SEMI via-params ) for one Via
// (one item of a comma-joined header); LWS may stand around each "/".
bool ReadVia(std::string_view s, ViaValue& out);

// --- parameters ---

struct Param {
    std::string_view name;
    std::string_view value;  // empty for a parameter without a value
    bool hasValue = false;
};

// Calls f(param) for each ";"-separated parameter of `params` (which does
// not start with ';'), names and values trimmed of LWS and quoted values
// kept with their quotes. Stops and returns false when f returns false.
template <typename F>
bool ForEachParam(std::string_view params, F&& f) {
    return ForEachItem(params, ';', [&](std::string_view item) {
        Param p;
        const size_t eq = item.find('=');
        p.name = TrimLws(item.substr(0, eq));
        if (eq != std::string_view::npos) {
            p.value = TrimLws(item.substr(eq + 1));
            p.hasValue = true;
        }
        return f(p);
    });
}

// The parameter `name` (ASCII case ignored); false when absent.
bool FindParam(std::string_view params, std::string_view name, Param& out);

// A quoted value without its quotes (escapes are left as they stand).
std::string_view Unquote(std::string_view value);

// --- addresses ---

struct NameAddr {
    std::string_view display;  // display name as written (quoted or tokens); may be empty
    std::string_view uri;      // the URI, without < >
    std::string_view address;  // the name-addr up to and including '>', or the addr-spec
    std::string_view params;   // header parameters after it, without the first ';'
    bool bracketed = false;
};

// (name-addr / addr-spec) *( SEMI param ), as in From, To, Contact, Route,
// Refer-To (RFC 3261 20.10, 20.20, 20.39). In the addr-spec form every ';'
// starts a header parameter. Quoted display names may hold any of "<>;,".
bool ReadNameAddr(std::string_view s, NameAddr& out);

struct UriParts {
    std::string_view scheme;    // "sip", "sips", "tel", ...
    std::string_view user;      // user part without password; may be empty
    std::string_view password;
    HostPort hostPort;
    std::string_view params;    // URI parameters without the first ';'
    std::string_view headers;   // after '?'
};

// A SIP or SIPS URI (RFC 3261 19.1.1), scheme compared ignoring case;
// a bare "user@host" or "host" without scheme is read as well, since the
// engine's own settings hold such texts. Escaped characters stay escaped.
bool ReadSipUri(std::string_view s, UriParts& out);

// The URI inside a header value: the name-addr's URI, or the value itself.
std::string_view UriOf(std::string_view headerValue);

// --- single headers ---

struct CSeq {
    uint32_t number = 0;
    std::string_view method;
};

// CSeq = 1*DIGIT LWS Method (RFC 3261 20.16): a number below 2^31 and a
// token.
bool ReadCSeq(std::string_view s, CSeq& out);

// The number of a CSeq alone: 1*DIGIT below 2^31.
bool ReadCSeqNumber(std::string_view s, uint32_t& out);

// Content-Length = 1*DIGIT (RFC 3261 20.14), no larger than `max`.
bool ReadContentLength(std::string_view s, uint32_t max, uint32_t& out);

}  // namespace QZSIPAPI::sipgrammar
