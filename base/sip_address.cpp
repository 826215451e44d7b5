/*
 * Takes SIP address text apart and converts URI escapes, working in the caller's buffers with no
 * state kept between calls. SplitSIPAddress narrows the address to its URI by writing terminators
 * into the text, then separates user, host and port; a token without "@" goes through
 * ClassifyHostToken. IsIPv4Text applies the same dotted-quad test to a copy. EscapeURIChars and
 * UnescapeURIChars share IsEscapedChar, so both directions agree on which characters have an
 * escaped form.
 */
#include "base/sip_address.h"

#include <cstring>

#include "base/ascii.h"
#include "base/safe_str.h"

namespace QZAPI {
namespace {

void CutAt(char* text, const char* mark) {
    if (char* hit = strstr(text, mark))
        *hit = '\0';
}

// The printable ASCII ranges around digits and letters. "%" (0x25) is among them, so a literal "%"
// is escaped too and survives the way back.
bool IsEscapedChar(unsigned char c) {
    return (c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = AsciiToLower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Four non-empty digit strings separated by three dots.
bool IsDottedQuad(const char* token) {
    int parts = 0;
    const char* p = token;
    while (true) {
        const char* start = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (p == start)
            return false;
        ++parts;
        if (*p == '\0')
            return parts == 4;
        // A dot after the fourth part ends the test: "1.2.3.4." fails here, while "1.2.3." fails
        // above on its empty last part.
        if (*p != '.' || parts == 4)
            return false;
        ++p;
    }
}

bool IsHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

// A dotted name: host-name characters only, no empty label, a letter somewhere.
bool IsDottedHostName(const char* token) {
    if (!strchr(token, '.') || token[0] == '.' || strstr(token, ".."))
        return false;
    // Requiring a letter leaves a dotted number such as "100.200" a user part.
    bool hasLetter = false;
    for (const char* p = token; *p != '\0'; ++p) {
        if (!IsHostNameChar(*p))
            return false;
        hasLetter = hasLetter || (AsciiToLower(*p) >= 'a' && AsciiToLower(*p) <= 'z');
    }
    return hasLetter && token[strlen(token) - 1] != '.';
}

}  // namespace

bool ClassifyHostToken(const char* token, int* kind) {
    if (!token)
        return false;
    int result = QZ_TOKEN_USER;
    if (IsDottedQuad(token) || IsDottedHostName(token) || EqualsNoCaseAscii(token, "localhost"))
        result = QZ_TOKEN_HOST;
    if (kind)
        *kind = result;
    return true;
}

bool SplitSIPAddress(const char* scheme, char* address, char** user, char** host, char** port) {
    // Cleared before the arguments are checked, so an early false leaves no stale pointers.
    if (user)
        *user = nullptr;
    if (host)
        *host = nullptr;
    if (port)
        *port = nullptr;
    if (!scheme || !address)
        return false;
    char* uri = address;
    if (char* open = strchr(uri, '<'))
        uri = open + 1;
    CutAt(uri, ">");
    if (*scheme != '\0') {
        if (char* at = strstr(uri, scheme))
            uri = at + strlen(scheme);
    }
    CutAt(uri, "rinstance=");
    CutAt(uri, ";");

    char* hostPart = uri;
    char* userPart = nullptr;
    if (char* at = strchr(uri, '@')) {
        *at = '\0';
        userPart = uri;
        hostPart = at + 1;
    }
    char* portPart = nullptr;
    if (char* colon = strchr(hostPart, ':')) {
        *colon = '\0';
        portPart = colon + 1;
    }
    // The port is already cut off here, so "1001:5060" gives user "1001" and port "5060", while
    // "localhost:5060" stays a host.
    if (!userPart) {
        int kind = QZ_TOKEN_USER;
        ClassifyHostToken(hostPart, &kind);
        if (kind == QZ_TOKEN_USER) {
            userPart = hostPart;
            hostPart = nullptr;
        }
    }
    if (user)
        *user = userPart;
    if (host)
        *host = hostPart;
    if (port)
        *port = portPart;
    // False can still come with pointers set: for "@" both user and host point to empty texts, and
    // the address has been cut.
    return (userPart && *userPart != '\0') || (hostPart && *hostPart != '\0');
}

bool IsIPv4Text(const char* text) {
    if (!text)
        return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == ':'))
            return false;
    }
    // CutAt writes into its text, so the cut at ":" needs a copy.
    char address[kAddressSize];
    SafeStrCopy(address, sizeof address, text);
    CutAt(address, ":");
    return strlen(address) >= 7 && IsDottedQuad(address);
}

size_t EscapeURIChars(const char* source, char* destination, size_t size) {
    if (!destination || size == 0)
        return 0;
    size_t out = 0;
    if (source) {
        static const char kHex[] = "0123456789ABCDEF";
        for (const char* p = source; *p != '\0'; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (!IsEscapedChar(c)) {
                if (out + 1 > size - 1)
                    break;
                destination[out++] = *p;
                continue;
            }
            // An escape is written whole or not at all: size 4 holds just "%40" and the
            // terminator. The first character that does not fit ends the output, so nothing later
            // slips in behind a gap.
            if (out + 3 > size - 1)
                break;
            destination[out++] = '%';
            destination[out++] = kHex[c >> 4];
            destination[out++] = kHex[c & 0x0F];
        }
    }
    destination[out] = '\0';
    return out;
}

size_t UnescapeURIChars(const char* source, char* destination, size_t size) {
    if (!destination || size == 0)
        return 0;
    size_t out = 0;
    for (const char* p = source ? source : ""; *p != '\0' && out + 1 < size;) {
        // The tests run left to right, so p[2] is read only when p[1] is not the terminator; a
        // cut-off "%4" is copied as it stands.
        if (p[0] == '%' && p[1] != '\0' && p[2] != '\0') {
            const int hi = HexValue(p[1]);
            const int lo = HexValue(p[2]);
            // "%40" becomes "@", but "%41" stays, since a letter is never escaped. Decoded text is
            // not scanned again: "%2540" gives "%40".
            if (hi >= 0 && lo >= 0 && IsEscapedChar(static_cast<unsigned char>(hi * 16 + lo))) {
                destination[out++] = static_cast<char>(hi * 16 + lo);
                p += 3;
                continue;
            }
        }
        destination[out++] = *p++;
    }
    destination[out] = '\0';
    return out;
}

}  // namespace QZAPI
