/*
 * Cuts SIP header values, URIs and numbers into views of the caller's text, which must outlive
 * every result. Small character, label and address checks feed the host reader, and the Via and
 * URI readers end in the shared host and port reader. The host-port, Via, address and URI readers
 * clear their output first and fill it as they go, so after false it may hold the parts read so
 * far; the number readers write only on success. List, parameter and address reading share one
 * scan that passes over separators inside quotes or angle brackets.
 */
#include "sipstack/sip_grammar.h"

#include "base/ascii.h"

namespace QZSIPAPI::sipgrammar {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// domainlabel / toplabel: alphanum at both ends, '-' inside.
bool IsLabel(std::string_view label, bool top) {
    // The empty test must come first, since front() and back() need a character. A one-letter
    // label is its own first and last character and passes.
    if (label.empty() || !IsAlnum(label.front()) || !IsAlnum(label.back())) return false;
    if (top && !IsAlpha(label.front())) return false;
    for (char c : label)
        if (!IsAlnum(c) && c != '-') return false;
    return true;
}

bool IsHostname(std::string_view s) {
    if (!s.empty() && s.back() == '.') s.remove_suffix(1);  // a trailing dot is allowed
    if (s.empty()) return false;
    size_t start = 0;
    while (true) {
        const size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) return IsLabel(s.substr(start), true);
        // Two dots in a row give an empty label here, so "a..b" is refused.
        if (!IsLabel(s.substr(start, dot - start), false)) return false;
        start = dot + 1;
    }
}

// Four dot-separated decimals of at most three digits each, 0 to 255, in
// one pass.
bool IsIPv4(std::string_view s) {
    int dots = 0;
    int digits = 0;
    unsigned value = 0;
    for (char c : s) {
        if (IsDigit(c)) {
            // Three digits keep the value at 999 or less, so it cannot overflow before the range
            // test at the next dot.
            if (++digits > 3) return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        } else if (c == '.' && digits > 0 && value <= 255 && ++dots <= 3) {
            digits = 0;
            value = 0;
        } else {
            return false;
        }
    }
    // No dot follows the last number, so its tests are made here: "1.2.3." has three dots but no
    // digits after the last and fails.
    return dots == 3 && digits > 0 && value <= 255;
}

// IPv6reference = "[" IPv6address "]": hex groups, colons and an optional
// dotted quad at the end; the exact form is left to the address parser.
bool IsIPv6Reference(std::string_view s) {
    // The shortest form is "[::]", four characters.
    if (s.size() < 4 || s.front() != '[' || s.back() != ']') return false;
    int colons = 0;
    for (char c : s.substr(1, s.size() - 2)) {
        if (c == ':') ++colons;
        else if (!IsHex(c) && c != '.') return false;
    }
    return colons >= 2;
}

// Moves `rest` past the longest token at its front. When the first character is no token character
// the result is empty and `rest` stays put, so callers test for empty.
std::string_view ReadToken(std::string_view& rest) {
    size_t n = 0;
    while (n < rest.size() && IsTokenChar(rest[n])) ++n;
    const std::string_view token = rest.substr(0, n);
    rest.remove_prefix(n);
    return token;
}

// White space on both sides of the slash is consumed, so the next token can be read at once. On
// false the leading white space is already gone from `rest`.
bool ReadSlash(std::string_view& rest) {
    rest = SkipLws(rest);
    if (rest.empty() || rest.front() != '/') return false;
    rest = SkipLws(rest.substr(1));
    return true;
}

}  // namespace

std::string_view TrimLwsAtEnds(std::string_view s) {
    s = SkipLws(s);
    // A text of nothing but white space is empty by now, so the loop does not run and the result
    // is empty.
    size_t e = s.size();
    while (e > 0 && IsLwsChar(s[e - 1])) --e;
    return s.substr(0, e);
}

bool IsToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!IsTokenChar(c)) return false;
    return true;
}

size_t QuotedStringLength(std::string_view s) {
    if (s.empty() || s.front() != '"') return 0;
    for (size_t i = 1; i < s.size(); ++i) {
        // The escaped character is skipped unseen: in "a\"b" with its outer quotes, six
        // characters, the inner quote does not close and the result is 6. A backslash at the very
        // end runs past the text and gives 0.
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i + 1;
    }
    return 0;
}

size_t FindUnprotected(std::string_view s, char sep, size_t from) {
    // A list that ends in its separator asks again from the end of the text; there is nothing left
    // to find.
    if (from >= s.size()) return std::string_view::npos;
    // Most values hold no quote or bracket before the separator: three
    // memchr scans then decide.
    const std::string_view rest = s.substr(from);
    const size_t hit = rest.find(sep);
    // Without a hit this is the whole rest. Only a quote or bracket ahead of the separator can
    // protect it, so what comes after does not matter.
    const std::string_view before = rest.substr(0, hit);
    if (before.find('"') == std::string_view::npos && before.find('<') == std::string_view::npos)
        return hit == std::string_view::npos ? hit : from + hit;
    // The slow scan tests quotes before brackets, so a '>' inside a quoted string does not close a
    // bracket. A bracket left open hides the rest, as an open quote does.
    bool bracket = false;
    for (size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            const size_t n = QuotedStringLength(s.substr(i));
            if (n == 0) return std::string_view::npos;  // an unclosed quote holds the rest
            // The loop itself adds the last step, which lands just after the closing quote.
            i += n - 1;
        } else if (bracket) {
            if (c == '>') bracket = false;
        } else if (c == sep) {
            // The separator is tested before '<' opens a bracket, so '<' can itself be searched
            // for, as the name-addr reader does.
            return i;
        } else if (c == '<') {
            bracket = true;
        }
    }
    return std::string_view::npos;
}

bool ReadDecimal(std::string_view s, uint64_t max, uint64_t& out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c)) return false;
        // v only grows, so the first step past `max` decides; the bound
        // keeps v * 10 + 9 within 64 bits.
        if (v > (UINT64_MAX - 9) / 10) return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // With a maximum of 65535, "65536" goes from 6553 to 65536 and fails here. Leading zeros
        // are harmless: "0080" gives 80.
        if (v > max) return false;
    }
    out = v;
    return true;
}

bool ReadPort(std::string_view s, uint16_t& port) {
    uint64_t value = 0;
    if (!ReadDecimal(s, 65535, value)) return false;
    // The maximum given above makes this cast lossless.
    port = static_cast<uint16_t>(value);
    return true;
}

HostKind ReadHost(std::string_view s) {
    if (s.empty()) return HostKind::None;
    // An opening bracket commits to IPv6; a bad reference is not tried as a name.
    if (s.front() == '[') return IsIPv6Reference(s) ? HostKind::IPv6 : HostKind::None;
    if (IsIPv4(s)) return HostKind::IPv4;
    return IsHostname(s) ? HostKind::Name : HostKind::None;
}

bool ReadHostPort(std::string_view s, HostPort& out) {
    out = HostPort{};
    s = TrimLws(s);
    size_t hostEnd = s.size();
    // The colons inside brackets belong to the address. In "[::1]:5060" the host ends at 5, and
    // ":5060" is left for the port.
    if (!s.empty() && s.front() == '[') {
        const size_t close = s.find(']');
        if (close == std::string_view::npos) return false;
        hostEnd = close + 1;
    } else if (const size_t colon = s.find(':'); colon != std::string_view::npos) {
        hostEnd = colon;
    }
    const std::string_view host = TrimLws(s.substr(0, hostEnd));
    std::string_view rest = SkipLws(s.substr(hostEnd));
    out.kind = ReadHost(host);
    if (out.kind == HostKind::None) return false;
    out.host = host;
    // Without a port, `port` stays 0 and `hasPort` false, which tells this case from a written
    // ":0".
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    out.portText = TrimLws(rest.substr(1));
    // A colon with nothing after it fails, because an empty text is no number.
    if (!ReadPort(out.portText, out.port)) return false;
    out.hasPort = true;
    return true;
}

bool ReadVia(std::string_view s, ViaValue& out) {
    out = ViaValue{};
    std::string_view rest = SkipLws(s);
    // A slash is no token character but a dot is, so "SIP/2.0/UDP" falls into "SIP", "2.0" and
    // "UDP".
    out.protocolName = ReadToken(rest);
    if (out.protocolName.empty() || !ReadSlash(rest)) return false;
    out.protocolVersion = ReadToken(rest);
    if (out.protocolVersion.empty() || !ReadSlash(rest)) return false;
    out.transport = ReadToken(rest);
    // White space must part the transport from the sent-by; the token reader stops before it, so
    // it is still in front.
    if (out.transport.empty() || rest.empty() || !IsLwsChar(rest.front())) return false;
    const size_t semi = rest.find(';');
    out.sentBy = TrimLws(rest.substr(0, semi));
    if (semi != std::string_view::npos) out.params = TrimLws(rest.substr(semi + 1));
    return ReadHostPort(out.sentBy, out.hostPort);
}

bool FindParam(std::string_view params, std::string_view name, Param& out) {
    bool found = false;
    // The callback returns true to go on and false to stop, so the first of several parameters
    // with one name wins. `out` is untouched when none matches.
    ForEachParam(params, [&](const Param& p) {
        if (!QZAPI::EqualsNoCaseAscii(p.name, name)) return true;
        out = p;
        found = true;
        return false;
    });
    return found;
}

std::string_view Unquote(std::string_view value) {
    // A lone quote is both first and last character; the size test keeps it from being cut twice.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

bool ReadNameAddr(std::string_view s, NameAddr& out) {
    out = NameAddr{};
    s = TrimLws(s);
    if (s.empty()) return false;
    // A ';' decides only before the first '<': search that part alone.
    const size_t lt = FindUnprotected(s, '<');
    const size_t semi = FindUnprotected(lt == std::string_view::npos ? s : s.substr(0, lt), ';');
    std::string_view after;
    // In "<sip:a@b;lr>;tag=1" the bracket comes first, so ";lr" stays in the URI and only "tag=1"
    // is a header parameter. A ';' ahead of the bracket means the addr-spec form.
    if (lt != std::string_view::npos && (semi == std::string_view::npos || lt < semi)) {
        // name-addr: [ display-name ] LAQUOT addr-spec RAQUOT
        const size_t gt = s.find('>', lt);
        if (gt == std::string_view::npos) return false;
        out.display = TrimLws(s.substr(0, lt));
        // A display name that opens with a quote must be one quoted string to its end, so text
        // after the closing quote is refused.
        if (!out.display.empty() && out.display.front() == '"' &&
            QuotedStringLength(out.display) != out.display.size())
            return false;
        out.uri = TrimLws(s.substr(lt + 1, gt - lt - 1));
        out.address = s.substr(0, gt + 1);
        out.bracketed = true;
        after = SkipLws(s.substr(gt + 1));
        if (!after.empty() && after.front() != ';') return false;
    } else {
        // addr-spec: every ';' starts a header parameter. Quotes or angle
        // brackets here are a name-addr left open.
        out.address = TrimLws(s.substr(0, semi));
        // An unclosed quote hides the '<' from the search above, so such a value arrives here and
        // is refused by its quote.
        if (out.address.find_first_of("\"<>") != std::string_view::npos) return false;
        out.uri = out.address;
        if (semi != std::string_view::npos) after = s.substr(semi);
    }
    if (out.uri.empty()) return false;
    // In both forms `after` begins with ';', which is dropped here.
    if (!after.empty()) out.params = TrimLws(after.substr(1));
    return true;
}

bool ReadSipUri(std::string_view s, UriParts& out) {
    out = UriParts{};
    s = TrimLws(s);
    // "sip:" or "sips:"; another scheme ("tel:+1...", "mailto:") names no
    // host. A text without scheme is "[user[:password]@]host[:port]".
    const size_t colon = s.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view scheme = s.substr(0, colon);
        // After the scheme is removed, the next colon can only part user from password or host
        // from port.
        if (QZAPI::EqualsNoCaseAscii(scheme, "sip") || QZAPI::EqualsNoCaseAscii(scheme, "sips")) {
            out.scheme = scheme;
            s.remove_prefix(colon + 1);
        } else if (s.find('@') == std::string_view::npos && colon + 1 < s.size() &&
                   !IsDigit(s[colon + 1])) {
            // Reached only without an '@' and with a non-digit after the colon, so "pbx:5060" is
            // still read as host and port.
            out.scheme = scheme;
            return false;
        }
    }
    // The order of cuts matters: headers go first, so an '@' or ';' in them cannot be taken for
    // the end of the user or the host.
    if (const size_t q = s.find('?'); q != std::string_view::npos) {
        out.headers = s.substr(q + 1);
        s = s.substr(0, q);
    }
    // The user part is cut before the parameters, so a ';' inside it, as in "+1;x=y@host", stays
    // with the user.
    if (const size_t userEnd = s.find('@'); userEnd != std::string_view::npos) {
        const std::string_view userinfo = s.substr(0, userEnd);
        const size_t pw = userinfo.find(':');
        out.user = userinfo.substr(0, pw);
        if (pw != std::string_view::npos) out.password = userinfo.substr(pw + 1);
        s.remove_prefix(userEnd + 1);
    }
    if (const size_t semi = s.find(';'); semi != std::string_view::npos) {
        out.params = s.substr(semi + 1);
        s = s.substr(0, semi);
    }
    return ReadHostPort(s, out.hostPort);
}

std::string_view UriOf(std::string_view headerValue) {
    NameAddr name;
    // When reading fails, the partly filled `name` is ignored and the trimmed value is returned.
    return ReadNameAddr(headerValue, name) ? name.uri : TrimLws(headerValue);
}

bool ReadCSeq(std::string_view s, CSeq& out) {
    out = CSeq{};
    std::string_view rest = TrimLws(s);
    size_t digits = 0;
    while (digits < rest.size() && IsDigit(rest[digits])) ++digits;
    uint32_t number = 0;
    // No leading digit gives an empty text, which the number reader refuses.
    if (!ReadCSeqNumber(rest.substr(0, digits), number)) return false;
    rest.remove_prefix(digits);
    if (rest.empty() || !IsLwsChar(rest.front())) return false;
    rest = SkipLws(rest);
    // The whole remainder must be one token, so "1 INVITE x" fails. `out` is filled only after
    // this last test.
    if (!IsToken(rest)) return false;
    out.number = number;
    out.method = rest;
    return true;
}

bool ReadCSeqNumber(std::string_view s, uint32_t& out) {
    uint64_t number = 0;
    // 2147483647 is the largest number accepted, so the cast below fits.
    if (!ReadDecimal(TrimLws(s), 0x7fffffff, number)) return false;
    out = static_cast<uint32_t>(number);
    return true;
}

bool ReadContentLength(std::string_view s, uint32_t max, uint32_t& out) {
    uint64_t value = 0;
    // `max` is itself 32 bits wide, so an accepted value fits the cast.
    if (!ReadDecimal(TrimLws(s), max, value)) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace QZSIPAPI::sipgrammar
