#pragma once
// SIP address texts: splitting an address into user, host and port, telling
// a user part from a host by its syntax, and the URI escapes used for the
// Replaces value of a transfer.

#include <cstddef>

namespace QZAPI {

enum QZHostTokenKind : int {
    QZ_TOKEN_USER = 1,
    QZ_TOKEN_HOST = 2,
};

// Splits an address such as "Name" <sip:100@192.168.1.5:5062;transport=udp>
// in place: user, host and port point into the address text (null when
// absent). The URI is found first (after "<", then after the scheme), and
// ">", "rinstance=" and ";" cut it only there, so a display name may hold any
// character. The port is the text after the first ":" of the host part.
// Without "@", ClassifyHostToken decides whether the token is the user or the
// host. False for a null scheme or address and for an address with neither.
bool SplitSIPAddress(const char* scheme, char* address, char** user, char** host, char** port);

// Kind 2 (a host) for a dotted quad, "localhost" or a dotted name of host-name
// characters; kind 1 (a user part) for anything else, digits-only tokens
// included. Decided by syntax alone: a peer's address never triggers a name
// look-up. False only for a null token.
bool ClassifyHostToken(const char* token, int* kind);

// Only digits, "." and ":", at least 7 characters before an optional ":", and
// four dotted parts before it.
bool IsIPv4Text(const char* text);

// Copies the source, writing each blank and ASCII punctuation character as
// "%" and two upper-case hex digits; only whole characters and escapes that
// fit before size - 1 are written. Answers the length written.
size_t EscapeURIChars(const char* source, char* destination, size_t size);

// The reverse: an escape of one of those characters (hex digits of either
// case) becomes the character; anything else is copied unchanged. The result
// is never longer than the source; it is cut to size - 1 characters.
size_t UnescapeURIChars(const char* source, char* destination, size_t size);

}  // namespace QZAPI
