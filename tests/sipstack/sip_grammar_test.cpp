// The SIP grammar readers, one table per reader: what RFC 3261 25.1 accepts
// (LWS, single-label hosts, IPv6 references, parameters without values,
// quoted display names holding separators) and what it refuses (numbers
// with signs, exponents or hex, overflow, hosts of digits only).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sipstack/sip_grammar.h"

namespace {

using namespace QZSIPAPI::sipgrammar;

// Tables of input text drive the parameterized tests: a row holds the text, whether the reader
// must accept it, and the parts expected from it. The test body reads the text into a fresh
// result, asserts the verdict, and compares the parts only for accepted rows, so the empty strings
// and zeros in refused rows are fillers that nothing checks. The plain tests at the end cover the
// parameter and list walkers, which hand pieces to a callback, and the small lexical helpers.
struct HostPortCase {
    const char* text;
    bool ok;
    const char* host;
    HostKind kind;
    int port;  // -1 none
};

class GrammarHostPort : public ::testing::TestWithParam<HostPortCase> {};

TEST_P(GrammarHostPort, ReadsHostAndPort) {
    const HostPortCase& c = GetParam();
    HostPort hp;
    // An assertion rather than an expectation: a wrong verdict ends this row here, so no fields of
    // a failed read are compared below. The streamed text tells which row it was.
    ASSERT_EQ(c.ok, ReadHostPort(c.text, hp)) << c.text;
    if (!c.ok) return;
    EXPECT_EQ(c.host, hp.host);
    EXPECT_EQ(c.kind, hp.kind);
    EXPECT_EQ(c.port >= 0, hp.hasPort);
    if (c.port >= 0) {
        EXPECT_EQ(c.port, hp.port);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GrammarHostPort,
    ::testing::Values(HostPortCase{"pbx", true, "pbx", HostKind::Name, -1},
                      HostPortCase{"pbx:5060", true, "pbx", HostKind::Name, 5060},
                      HostPortCase{"pbx : 5070", true, "pbx", HostKind::Name, 5070},
                      HostPortCase{"a.example.com.", true, "a.example.com.", HostKind::Name, -1},
                      HostPortCase{"x-1.example", true, "x-1.example", HostKind::Name, -1},
                      HostPortCase{"192.0.2.1:0", true, "192.0.2.1", HostKind::IPv4, 0},
                      HostPortCase{"192.0.2.1:65535", true, "192.0.2.1", HostKind::IPv4, 65535},
                      HostPortCase{"[2001:db8::10]:5060", true, "[2001:db8::10]", HostKind::IPv6,
                                   5060},
                      HostPortCase{"[::1]", true, "[::1]", HostKind::IPv6, -1},
                      HostPortCase{"192.0.2.1:65536", false, "", HostKind::None, -1},
                      HostPortCase{"192.0.2.1:-1", false, "", HostKind::None, -1},
                      HostPortCase{"192.0.2.1:", false, "", HostKind::None, -1},
                      HostPortCase{"192.0.2.256", false, "", HostKind::None, -1},
                      HostPortCase{"1.2.3", false, "", HostKind::None, -1},
                      HostPortCase{"1.2.3.4.", false, "", HostKind::None, -1},
                      HostPortCase{"1.2.3.4.5", false, "", HostKind::None, -1},
                      HostPortCase{"1.2..3", false, "", HostKind::None, -1},
                      HostPortCase{"1.2.3.0004", false, "", HostKind::None, -1},
                      HostPortCase{"010.0.0.1", true, "010.0.0.1", HostKind::IPv4, -1},
                      HostPortCase{"-bad.example", false, "", HostKind::None, -1},
                      HostPortCase{"a..b", false, "", HostKind::None, -1},
                      HostPortCase{"[2001:db8::10", false, "", HostKind::None, -1},
                      HostPortCase{"", false, "", HostKind::None, -1},
                      HostPortCase{"host name", false, "", HostKind::None, -1}));

struct NumberCase {
    const char* text;
    bool ok;
    uint32_t value;
};

class GrammarContentLength : public ::testing::TestWithParam<NumberCase> {};

// RFC 3261 20.14 and 18.3: only plain decimal digits that fit.
TEST_P(GrammarContentLength, ReadsOnlyDecimalsThatFit) {
    const NumberCase& c = GetParam();
    // The start value 7 is not expected by any row, so a reader that reported success without
    // storing a number would fail even on the row "0".
    uint32_t value = 7;
    // The second argument is the largest value allowed. It makes "65536" fail here although the
    // number would fit the 32-bit result.
    ASSERT_EQ(c.ok, ReadContentLength(c.text, 65535, value)) << c.text;
    if (c.ok) {
        EXPECT_EQ(c.value, value);
    }
}

// Leading zeros and outer blanks are accepted, a blank between digits is not. 18446744073709551616
// is 2 to the power of 64: a 64-bit sum that wrapped would end at 0 and look like a valid length,
// so overflow has to be noticed while the digits are read.
INSTANTIATE_TEST_SUITE_P(Table, GrammarContentLength,
                         ::testing::Values(NumberCase{"0", true, 0}, NumberCase{" 129 ", true, 129},
                                           NumberCase{"000012", true, 12},
                                           NumberCase{"65535", true, 65535},
                                           NumberCase{"65536", false, 0},
                                           NumberCase{"18446744073709551616", false, 0},
                                           NumberCase{"-1", false, 0}, NumberCase{"1e9", false, 0},
                                           NumberCase{"0x40", false, 0}, NumberCase{"+5", false, 0},
                                           NumberCase{"5 5", false, 0}, NumberCase{"", false, 0}));

struct CSeqCase {
    const char* text;
    bool ok;
    uint32_t number;
    const char* method;
};

class GrammarCSeq : public ::testing::TestWithParam<CSeqCase> {};

TEST_P(GrammarCSeq, ReadsNumberAndMethod) {
    const CSeqCase& c = GetParam();
    CSeq cseq;
    ASSERT_EQ(c.ok, ReadCSeq(c.text, cseq)) << c.text;
    if (!c.ok) return;
    EXPECT_EQ(c.number, cseq.number);
    EXPECT_EQ(c.method, cseq.method);
}

// The largest number accepted is 2147483647, which is 2 to the power of 31 less one; the next one
// is refused although uint32_t could hold it. The method may be an unknown word such as NEWMETHOD,
// but white space must part it from the number and nothing may follow it except blanks.
INSTANTIATE_TEST_SUITE_P(Table, GrammarCSeq,
                         ::testing::Values(CSeqCase{"1 INVITE", true, 1, "INVITE"},
                                           CSeqCase{"  0009  \t OPTIONS ", true, 9, "OPTIONS"},
                                           CSeqCase{"2147483647 NEWMETHOD", true, 2147483647,
                                                    "NEWMETHOD"},
                                           CSeqCase{"2147483648 INVITE", false, 0, ""},
                                           CSeqCase{"1INVITE", false, 0, ""},
                                           CSeqCase{"INVITE", false, 0, ""},
                                           CSeqCase{"1", false, 0, ""},
                                           CSeqCase{"-1 INVITE", false, 0, ""},
                                           CSeqCase{"1 INV ITE", false, 0, ""}));

struct ViaCase {
    const char* text;
    bool ok;
    const char* transport;
    const char* host;
    int port;
    const char* params;
};

class GrammarVia : public ::testing::TestWithParam<ViaCase> {};

TEST_P(GrammarVia, ReadsSentProtocolSentByAndParameters) {
    const ViaCase& c = GetParam();
    ViaValue via;
    ASSERT_EQ(c.ok, ReadVia(c.text, via)) << c.text;
    if (!c.ok) return;
    // Name and version have no column in the table because each accepted row uses the same ones.
    // The row "SIP / 2.0 / UDP host" also shows here that blanks around the slashes do not end up
    // in the parts.
    EXPECT_EQ("SIP", via.protocolName);
    EXPECT_EQ("2.0", via.protocolVersion);
    EXPECT_EQ(c.transport, via.transport);
    EXPECT_EQ(c.host, via.hostPort.host);
    EXPECT_EQ(c.port >= 0, via.hostPort.hasPort);
    if (c.port >= 0) {
        EXPECT_EQ(c.port, via.hostPort.port);
    }
    // The parameters are compared as one raw text: the blanks next to the first semicolon are
    // gone, those further in remain, as in "rport ; branch=z9hG4bKx".
    EXPECT_EQ(c.params, via.params);
}

// In the IPv6 row a folded line, CRLF and a space, is all that separates the transport from the
// host. The refused rows lack a host, lack the second slash, or have a port above 65535.
INSTANTIATE_TEST_SUITE_P(
    Table, GrammarVia,
    ::testing::Values(
        ViaCase{"SIP/2.0/UDP pbx:5060;branch=z9hG4bK1", true, "UDP", "pbx", 5060,
                "branch=z9hG4bK1"},
        ViaCase{"SIP / 2.0 / UDP host", true, "UDP", "host", -1, ""},
        ViaCase{"SIP/2.0/TCP 192.0.2.1 : 5070 ; rport ; branch=z9hG4bKx", true, "TCP",
                "192.0.2.1", 5070, "rport ; branch=z9hG4bKx"},
        ViaCase{"SIP/2.0/UDP\r\n [2001:db8::9]:5060;received=192.0.2.1", true, "UDP",
                "[2001:db8::9]", 5060, "received=192.0.2.1"},
        ViaCase{"SIP/2.0/UDP", false, "", "", -1, ""},
        ViaCase{"SIP/2.0/UDP ;branch=z9hG4bK1", false, "", "", -1, ""},
        ViaCase{"SIP/2.0 UDP host", false, "", "", -1, ""},
        ViaCase{"SIP/2.0/UDP host:99999", false, "", "", -1, ""}));

struct NameAddrCase {
    const char* text;
    bool ok;
    const char* display;
    const char* uri;
    const char* address;
    const char* params;
};

class GrammarNameAddr : public ::testing::TestWithParam<NameAddrCase> {};

TEST_P(GrammarNameAddr, SplitsDisplayUriAndParameters) {
    const NameAddrCase& c = GetParam();
    NameAddr na;
    ASSERT_EQ(c.ok, ReadNameAddr(c.text, na)) << c.text;
    if (!c.ok) return;
    EXPECT_EQ(c.display, na.display);
    EXPECT_EQ(c.uri, na.uri);
    // The address is the text without the header parameters: display name and bracketed URI
    // together, or just the URI when there are no brackets.
    EXPECT_EQ(c.address, na.address);
    EXPECT_EQ(c.params, na.params);
}

// Brackets decide who owns a semicolon. In the first row ";transport=udp" stays in the URI and
// "tag=88;x=1" belongs to the header; without brackets, "tag=5" goes to the header too. The third
// row hides brackets, a semicolon, a comma and escaped quotes in the display name, so the quoted
// string must be passed over before looking for the real bracket.
INSTANTIATE_TEST_SUITE_P(
    Table, GrammarNameAddr,
    ::testing::Values(
        NameAddrCase{"\"Bob\" <sip:bob@192.0.2.5:5070;transport=udp>;tag=88;x=1", true, "\"Bob\"",
                     "sip:bob@192.0.2.5:5070;transport=udp",
                     "\"Bob\" <sip:bob@192.0.2.5:5070;transport=udp>", "tag=88;x=1"},
        NameAddrCase{"sip:bob@example.com;tag=5", true, "", "sip:bob@example.com",
                     "sip:bob@example.com", "tag=5"},
        NameAddrCase{"\"a <b>; c, \\\"d\\\"\" <SIP:x@y>;tag=1", true,
                     "\"a <b>; c, \\\"d\\\"\"", "SIP:x@y",
                     "\"a <b>; c, \\\"d\\\"\" <SIP:x@y>", "tag=1"},
        NameAddrCase{"Two Words<sip:a@b> ; tag = 7", true, "Two Words", "sip:a@b",
                     "Two Words<sip:a@b>", "tag = 7"},
        NameAddrCase{"<sip:a@b", false, "", "", "", ""},
        NameAddrCase{"\"open <sip:a@b>", false, "", "", "", ""},
        NameAddrCase{"<sip:a@b> junk", false, "", "", "", ""},
        NameAddrCase{"", false, "", "", "", ""}));

struct UriCase {
    const char* text;
    bool ok;
    const char* user;
    const char* host;
    int port;
    const char* params;
};

class GrammarUri : public ::testing::TestWithParam<UriCase> {};

TEST_P(GrammarUri, SplitsUserHostPortAndParameters) {
    const UriCase& c = GetParam();
    UriParts uri;
    ASSERT_EQ(c.ok, ReadSipUri(c.text, uri)) << c.text;
    if (!c.ok) return;
    EXPECT_EQ(c.user, uri.user);
    EXPECT_EQ(c.host, uri.hostPort.host);
    EXPECT_EQ(c.port >= 0, uri.hostPort.hasPort);
    if (c.port >= 0) {
        EXPECT_EQ(c.port, uri.hostPort.port);
    }
    EXPECT_EQ(c.params, uri.params);
}

// Everything before the at sign but a password is the user, so "%61lice;x=1" keeps its semicolon
// and its escape undecoded, while "u:pw" gives "u". Headers after the question mark are left out
// of the parameters. A text without a scheme is read as host and port, but a tel URI is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, GrammarUri,
    ::testing::Values(UriCase{"sip:bob@192.0.2.5:5070;transport=udp", true, "bob", "192.0.2.5",
                              5070, "transport=udp"},
                      UriCase{"SIPS:%61lice;x=1@pbx", true, "%61lice;x=1", "pbx", -1, ""},
                      UriCase{"sip:u:pw@h.example;lr;maddr=192.0.2.1?Subject=x", true, "u",
                              "h.example", -1, "lr;maddr=192.0.2.1"},
                      UriCase{"sip:[2001:db8::1]:5061", true, "", "[2001:db8::1]", 5061, ""},
                      UriCase{"192.0.2.7:5080", true, "", "192.0.2.7", 5080, ""},
                      UriCase{"pbx", true, "", "pbx", -1, ""},
                      UriCase{"tel:+15551234", false, "", "", -1, ""},
                      UriCase{"sip:bob@", false, "", "", -1, ""},
                      UriCase{"sip:bob@h:port", false, "", "", -1, ""}));

TEST(GrammarParams, NamesWithAndWithoutValuesAndQuotedValues) {
    std::vector<std::string> seen;
    // The walk has to skip the empty piece between the two semicolons, drop blanks around names
    // and the equals sign, and leave the quoted semicolon alone. The callback returns true after
    // each piece, and all four arrive.
    ForEachParam("lr; rport ;branch = z9hG4bK1;;q=\"a;b\"", [&](const Param& p) {
        std::string item(p.name);
        // The equals sign is added only for a parameter that has a value, so "lr" with a wrongly
        // set flag would show up as "lr=".
        if (p.hasValue) item.append("=").append(p.value);
        seen.push_back(item);
        return true;
    });
    EXPECT_EQ((std::vector<std::string>{"lr", "rport", "branch=z9hG4bK1", "q=\"a;b\""}), seen);
    Param p;
    // Names match without regard to case but only as a whole: "tag" finds "TAG" here and does not
    // find "tagx" below.
    ASSERT_TRUE(FindParam("x=1;TAG=abc", "tag", p));
    EXPECT_EQ("abc", p.value);
    EXPECT_FALSE(FindParam("x=1;tagx=2", "tag", p));
    EXPECT_EQ("a;b", Unquote("\"a;b\""));
}

TEST(GrammarLists, CommasInsideQuotesAndBracketsDoNotSplit) {
    std::vector<std::string> items;
    // Of the five commas, the one in brackets and the one in quotes must stay inside their items.
    // The other three split, and the empty piece between two of them is not reported, which leaves
    // three items.
    ForEachItem("<sip:a@b;x=1,2>, \"c,d\" <sip:e@f> ,, sip:g@h", ',', [&](std::string_view i) {
        items.emplace_back(i);
        return true;
    });
    EXPECT_EQ((std::vector<std::string>{"<sip:a@b;x=1,2>", "\"c,d\" <sip:e@f>", "sip:g@h"}),
              items);
    EXPECT_EQ("sip:a@b", UriOf(" \"x\" <sip:a@b>;tag=1"));
    EXPECT_EQ("sip:a@b", UriOf("sip:a@b"));
}

TEST(GrammarLws, FoldedWhiteSpaceIsLws) {
    EXPECT_EQ("a b", TrimLws(" \t\r\n a b\r\n "));
    // The last quote is escaped by the backslash before it, so the string never closes and its
    // length is 0.
    EXPECT_EQ(0u, QuotedStringLength("\"never closed\\\""));
    // The length counts both outer quotes and the backslash: quote, a, backslash, quote, b, quote
    // make 6, and the x after them is left out.
    EXPECT_EQ(6u, QuotedStringLength("\"a\\\"b\"x"));
    EXPECT_TRUE(IsToken("z9hG4bK-.!%*_+`'~"));
    EXPECT_FALSE(IsToken("a b"));
}

}  // namespace
