// SIP address splitting, token classification by syntax, and URI escapes.

#include "base/sip_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QZAPI;

// Checks how SIP addresses are taken apart, how a bare token is judged to be a user or a host, and
// how URI characters are escaped and restored. The splitter reports a part that is absent as a
// null pointer, which this helper turns into "(null)" so that the table can compare plain strings.
// The later tests cover the token rules and the limits of the escape buffer separately.
std::string Text(const char* p) { return p ? p : "(null)"; }

// A quoted display name may hold ';' and ':' without disturbing the split, and a password stays
// with the user, as in "bob:secret". With no '@' the token's form decides: "100" becomes a user,
// "pbx.example.com" a host.
TEST(SipAddress, SplitsUserHostAndPort) {
    struct Case {
        const char* address;
        const char* user;
        const char* host;
        const char* port;
    } cases[] = {
        {"<sip:100@192.168.1.5:5062;transport=udp>", "100", "192.168.1.5", "5062"},
        {"\"Alice\" <sip:alice@example.com>;tag=1234", "alice", "example.com", "(null)"},
        {"\"Smith; J: x\" <sip:100@h.example:5070>", "100", "h.example", "5070"},
        {"sip:200@10.0.0.1", "200", "10.0.0.1", "(null)"},
        {"sip:200@10.0.0.1;rinstance=abc", "200", "10.0.0.1", "(null)"},
        {"<sip:300@host.example;rinstance=x>", "300", "host.example", "(null)"},
        {"sip:bob:secret@pbx.example:5060", "bob:secret", "pbx.example", "5060"},
        {"100", "100", "(null)", "(null)"},
        {"12345678", "12345678", "(null)", "(null)"},
        {"sip:192.168.1.5:5060", "(null)", "192.168.1.5", "5060"},
        {"sip:pbx.example.com", "(null)", "pbx.example.com", "(null)"},
    };
    for (const Case& c : cases) {
        // The splitter takes writable text, so each case works on its own copy, which must outlive
        // the comparisons of the returned pointers.
        std::string copy = c.address;
        char* user = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        EXPECT_TRUE(SplitSIPAddress("sip:", copy.data(), &user, &host, &port)) << c.address;
        EXPECT_EQ(Text(user), c.user) << c.address;
        EXPECT_EQ(Text(host), c.host) << c.address;
        EXPECT_EQ(Text(port), c.port) << c.address;
    }
    char empty[] = "<>";
    EXPECT_FALSE(SplitSIPAddress("sip:", empty, nullptr, nullptr, nullptr));
    EXPECT_FALSE(SplitSIPAddress(nullptr, empty, nullptr, nullptr, nullptr));
}

// Dots alone do not make a host: "1.2.3" and "a..b" are users, while "localhost" is a host without
// any dot.
TEST(SipAddress, ClassifiesTokensBySyntax) {
    struct Case {
        const char* token;
        int kind;
    } cases[] = {
        {"100", QZ_TOKEN_USER},          {"alice", QZ_TOKEN_USER},
        {"12345678", QZ_TOKEN_USER},     {"1.2.3.4", QZ_TOKEN_HOST},
        {"192.168.100.200", QZ_TOKEN_HOST}, {"pbx.example.com", QZ_TOKEN_HOST},
        {"localhost", QZ_TOKEN_HOST},    {"alice_b", QZ_TOKEN_USER},
        {"1.2.3", QZ_TOKEN_USER},        {"a..b", QZ_TOKEN_USER},
        {"", QZ_TOKEN_USER},
    };
    for (const Case& c : cases) {
        int kind = 0;
        EXPECT_TRUE(ClassifyHostToken(c.token, &kind));
        EXPECT_EQ(kind, c.kind) << c.token;
    }
    EXPECT_FALSE(ClassifyHostToken(nullptr, nullptr));
}

TEST(SipAddress, RecognisesIPv4Text) {
    EXPECT_TRUE(IsIPv4Text("10.0.0.1"));
    EXPECT_TRUE(IsIPv4Text("10.0.0.1:5060"));
    EXPECT_FALSE(IsIPv4Text("1.2.3.4a"));
    EXPECT_FALSE(IsIPv4Text("1.2.3"));
    // A port is accepted only after a full four-part address.
    EXPECT_FALSE(IsIPv4Text("1.2.3:5060"));
    EXPECT_FALSE(IsIPv4Text("100@1.2.3.4"));
    EXPECT_FALSE(IsIPv4Text(nullptr));
}

TEST(SipAddress, EscapesTheThirtyThreeCharacters) {
    char out[64];
    EXPECT_EQ(EscapeURIChars("a;b@c 9", out, sizeof out), 13u);
    EXPECT_STREQ(out, "a%3Bb%40c%209");
    int escaped = 0;
    // The loop covers printable ASCII, from the space to '~'. Each character is escaped alone, so
    // the first output character tells whether it was replaced.
    for (int c = 0x20; c < 0x7F; ++c) {
        const char in[2] = {static_cast<char>(c), '\0'};
        EscapeURIChars(in, out, sizeof out);
        escaped += out[0] == '%';
    }
    EXPECT_EQ(escaped, 33);
    char small[6];
    EXPECT_EQ(EscapeURIChars("ab;cd", small, sizeof small), 5u);  // "ab%3B" fits exactly
    EXPECT_STREQ(small, "ab%3B");
    // "abc" plus a three-character escape and the terminator needs 7 bytes. The output stops
    // before the escape instead of holding part of it.
    EXPECT_EQ(EscapeURIChars("abc;d", small, sizeof small), 3u);  // the escape would not fit
    EXPECT_STREQ(small, "abc");
}

TEST(SipAddress, UnescapesOnlyThoseCharacters) {
    char out[64];
    // Hexadecimal digits of either case are accepted. "%41" stays because 'A' is not among the
    // escaped characters, and the incomplete "%4g" and the final "%" are copied as they are.
    UnescapeURIChars("a%3bb%3B%40%41%4g%", out, sizeof out);
    EXPECT_STREQ(out, "a;b;@%41%4g%");
    char id[64];
    EscapeURIChars("abc@host;to-tag=1;from-tag=2", out, sizeof out);
    UnescapeURIChars(out, id, sizeof id);
    EXPECT_STREQ(id, "abc@host;to-tag=1;from-tag=2");
}

}  // namespace
