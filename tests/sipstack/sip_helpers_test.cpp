// Method codes, host classification by syntax, URI splitting and the rtpmap
// payload of an SDP attribute.

#include "sipstack/sip_helpers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

using namespace QZSIPAPI;

// Small conversions are checked against literal results: method names to codes in the top byte,
// type codes to request or response, host texts to an address or a kind, and a URI or an SDP
// attribute to its parts. Null and malformed input is part of nearly every group, because the
// helpers answer it with a defined value.
TEST(SipHelpers, MethodCodes) {
    EXPECT_EQ(SipMethodCode("INVITE"), 1u << 24);
    EXPECT_EQ(SipMethodCode("invite"), 1u << 24);
    EXPECT_EQ(SipMethodCode("Info"), 11u << 24);
    EXPECT_EQ(SipMethodCode("PUBLISH"), 12u << 24);
    // Null gets the same code as PUBLISH, 12.
    EXPECT_EQ(SipMethodCode(static_cast<const char*>(nullptr)), 12u << 24);
    EXPECT_TRUE(SipTypeIsRequest(0x10000));
    // 0x200C8 is the response flag 0x20000 plus 0xC8, the status 200.
    EXPECT_FALSE(SipTypeIsRequest(0x200C8));
    EXPECT_TRUE(SipTypeIsResponse(0x200C8));
}

TEST(SipHelpers, AllDigits) {
    EXPECT_TRUE(SipIsAllDigits("0123"));
    EXPECT_FALSE(SipIsAllDigits(""));
    EXPECT_FALSE(SipIsAllDigits(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(SipIsAllDigits("12a"));
    EXPECT_FALSE(SipIsAllDigits("-1"));
}

TEST(SipHelpers, ResolveWithoutLookUp) {
    // Both sides are in network byte order, as inet_addr returns it. A text that gives no address
    // yields 0.
    EXPECT_EQ(SipResolveHostIPv4("10.0.0.1"), inet_addr("10.0.0.1"));
    EXPECT_EQ(SipResolveHostIPv4("abc"), 0u);
    EXPECT_EQ(SipResolveHostIPv4("256.1.1.1"), 0u);
    EXPECT_EQ(SipResolveHostIPv4(nullptr), 0u);
    EXPECT_EQ(SipResolveHostIPv4("localhost"), inet_addr("127.0.0.1"));
}

TEST(SipHelpers, ClassifyBySyntax) {
    struct Case {
        const char* name;
        int kind;
    } cases[] = {
        {"192.0.2.5", QZ_SIP_HOST_KIND_HOST},  {"example.com", QZ_SIP_HOST_KIND_HOST},
        {"localhost", QZ_SIP_HOST_KIND_HOST},  {"alice", QZ_SIP_HOST_KIND_USER},
        {"5551234567", QZ_SIP_HOST_KIND_USER}, {"averylongusername", QZ_SIP_HOST_KIND_USER},
    };
    for (const Case& c : cases) {
        int kind = 0;
        // The return value only says that a kind was stored; a user name also returns 1. Null
        // returns 0.
        EXPECT_EQ(SipClassifyHost(c.name, &kind), 1) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    int kind = 0;
    EXPECT_EQ(SipClassifyHost(static_cast<const char*>(nullptr), &kind), 0);
}

TEST(SipHelpers, SplitUri) {
    struct Case {
        const char* uri;
        int result;
        const char *user, *host, *port;
    } cases[] = {
        {"\"Bob\" <sip:bob@192.0.2.5:5070;transport=udp>", 1, "bob", "192.0.2.5", "5070"},
        {"sip:192.0.2.5:5070", 1, "", "192.0.2.5", "5070"},
        {"sip:alice", 1, "alice", "", ""},
        {"sip:bob@example.com;rinstance=abc", 1, "bob", "example.com", ""},
        {"sip:bob@h:99999", 0, "", "", ""},  // no such port: no URI
        {"sip:bob@h:0", 1, "bob", "h", ""},
        {"\"a;b sip:x\" <sip:c@d>", 1, "c", "d", ""},
        {"sip:carol@10.1.1.1:5060>", 1, "carol", "10.1.1.1", "5060"},
    };
    for (const Case& c : cases) {
        std::string_view user, host, port;
        EXPECT_EQ(SipSplitUri(c.uri, &user, &host, &port), c.result) << c.uri;
        // The parts are compared for the refused row too, so a failed split must leave all three
        // views empty and not hand out the user it had already found.
        EXPECT_EQ(user, c.user) << c.uri;
        EXPECT_EQ(host, c.host) << c.uri;
        EXPECT_EQ(port, c.port) << c.uri;
    }
    std::string_view user, host;
    // All three result pointers are required: a null port fails even for a good URI.
    EXPECT_EQ(SipSplitUri("sip:a@b", &user, &host, nullptr), 0);
}

// Payload numbers end at 127, so 128 gives -1, as does a number too long for an int. A blank after
// the colon is accepted, but the attribute name must be in lower case.
TEST(SipHelpers, RtpmapPayload) {
    EXPECT_EQ(SdpRtpmapPayload("rtpmap:0 PCMU/8000"), 0);
    EXPECT_EQ(SdpRtpmapPayload("rtpmap: 101 telephone-event/8000"), 101);
    EXPECT_EQ(SdpRtpmapPayload("rtpmap:127 x"), 127);
    EXPECT_EQ(SdpRtpmapPayload("rtpmap:128 x"), -1);
    EXPECT_EQ(SdpRtpmapPayload("rtpmap:99999999999999 x"), -1);
    EXPECT_EQ(SdpRtpmapPayload("rtpmap:x"), -1);
    EXPECT_EQ(SdpRtpmapPayload("fmtp:101 0-15"), -1);
    EXPECT_EQ(SdpRtpmapPayload("RTPMAP:0 PCMU/8000"), -1);
}

}  // namespace
