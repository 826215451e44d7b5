// The call proxy's pure pieces: the host's routing answer and the checks
// a request passes before it is relayed (RFC 3261 16.3).
#include "sip/proxy_routing.h"

#include <gtest/gtest.h>

#include "sipstack/QZSIPEvent.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {
namespace {

// Feeds answer strings to the routing parser and classifier, and parsed INVITEs to the check made
// before relaying, without an engine or a socket. Parsed builds a whole message around the headers
// a test wants to vary. CheckProxyRequest then gets that message and the list of our own host:port
// addresses, and returns nothing when the request may go on or a refusal with its status code. The
// loop test also needs ProxyBranchFor, because a loop is recognised by the branch we would give
// the same request.
TEST(ProxyRouting, InstructionElements) {
    // To and From keep their angle brackets in the result, while the other elements lose them.
    const RoutingInstruction i = ParseRoutingInstruction(
        "To<sip:3000@gw.test>|From<sip:me@site>|User<gw>|Password<pw>|RequestURI<sip:r@h>|"
        "DestIP<10.0.0.9>|DestPort<5070>|newsession");
    EXPECT_EQ(i.to, "<sip:3000@gw.test>");
    EXPECT_EQ(i.from, "<sip:me@site>");
    EXPECT_EQ(i.user, "gw");
    EXPECT_EQ(i.password, "pw");
    EXPECT_EQ(i.requestUri, "sip:r@h");
    EXPECT_EQ(i.destIp, "10.0.0.9");
    EXPECT_EQ(i.destPort, 5070);
    EXPECT_TRUE(i.newSession);
    EXPECT_EQ(ParseRoutingInstruction("sip:bare@h|User<u>").to, "sip:bare@h")
        << "a bare element is the To";
}

TEST(ProxyRouting, AnswerKinds) {
    struct Case {
        const char* answer;
        RoutingAnswerKind kind;
    };
    // Case and surrounding blanks do not matter for the keywords. A string that is neither a
    // keyword, an element list nor an address counts as a registration name, and so does the empty
    // one.
    const Case cases[] = {
        {"Channel", RoutingAnswerKind::kChannel},
        {" CHANNEL ", RoutingAnswerKind::kChannel},
        {"unauthorized", RoutingAnswerKind::kUnauthorized},
        {"To<sip:a@b>|DestIP<1.2.3.4>", RoutingAnswerKind::kInstruction},
        {"<sip:2000@127.0.0.1:5072>", RoutingAnswerKind::kAddress},
        {"", RoutingAnswerKind::kRegistration},
        {"whatever", RoutingAnswerKind::kRegistration},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyRoutingAnswer(c.answer), c.kind) << c.answer;
}

// The given headers go in straight after the request line, so each must end with its own CRLF.
std::unique_ptr<sip_msg> Parsed(const std::string& headers) {
    auto message = std::make_unique<sip_msg>();
    const std::string text = "INVITE sip:2000@site.test SIP/2.0\r\n" + headers +
                             "From: <sip:1000@site.test>;tag=a\r\n"
                             "To: <sip:2000@site.test>\r\n"
                             "Call-ID: c1@h\r\n"
                             "CSeq: 1 INVITE\r\n"
                             "Content-Length: 0\r\n\r\n";
    QZSIPEvent event;
    message->Parse(std::string_view(text), &event);
    return message;
}

TEST(ProxyRouting, MaxForwardsAndMissingParts) {
    const std::vector<std::string> own = {"10.0.0.1:5060"};
    const auto spent = Parsed("Via: SIP/2.0/UDP 10.0.0.7:5060;branch=z9hG4bK1\r\n"
                              "Max-Forwards: 0\r\n");
    const auto refusal = CheckProxyRequest(*spent, own);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, 483);
    // One is the lowest value that passes, and reading it does not count it down.
    const auto one = Parsed("Via: SIP/2.0/UDP 10.0.0.7:5060;branch=z9hG4bK1\r\n"
                            "Max-Forwards: 1\r\n");
    EXPECT_FALSE(CheckProxyRequest(*one, own));
    EXPECT_EQ(ReadMaxForwards(*one), 1);
    // Without the header the request passes and the value reads as 70.
    const auto none = Parsed("Via: SIP/2.0/UDP 10.0.0.7:5060;branch=z9hG4bK1\r\n");
    EXPECT_FALSE(CheckProxyRequest(*none, own));
    EXPECT_EQ(ReadMaxForwards(*none), 70);
    // The copy comes from a message that has just passed, so only the missing From can cause the
    // 400.
    sip_msg noFrom;
    noFrom.Copy(*one);
    noFrom.DeleteIE(QZ_IE_SIP_FROM, 0);
    const auto bad = CheckProxyRequest(noFrom, own);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->code, 400);
}

TEST(ProxyRouting, LoopIsOurViaWithTheSameBranchAndSpiralIsNot) {
    const std::vector<std::string> own = {"10.0.0.1:5060"};
    const auto first = Parsed("Via: SIP/2.0/UDP 10.0.0.7:5060;branch=z9hG4bK1\r\n");
    const std::string branch = ProxyBranchFor(*first);
    EXPECT_EQ(branch.rfind(std::string(kProxyBranchPrefix), 0), 0u);
    // The request comes back unchanged under a hop that put it back to us.
    const auto looped = Parsed("Via: SIP/2.0/UDP 10.0.0.8:5060;branch=z9hG4bKnext\r\n"
                               "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=" + branch + "\r\n"
                               "Via: SIP/2.0/UDP 10.0.0.7:5060;branch=z9hG4bK1\r\n");
    // Our Via is the second one here, so the check has to look below the topmost.
    const auto loop = CheckProxyRequest(*looped, own);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->code, 482);
    // The same path with another Request-URI is a spiral and goes on.
    sip_msg spiral;
    spiral.Copy(*looped);
    // The old Via still carries the old branch, but the branch worked out for the new URI differs,
    // so nothing matches.
    spiral.PutIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, "sip:2001@site.test");
    EXPECT_FALSE(CheckProxyRequest(spiral, own));
    // Someone else's Via with our branch is no loop of ours.
    EXPECT_FALSE(CheckProxyRequest(*looped, {"10.0.0.2:5060"}));
}

} // namespace
} // namespace QZSIPAPI
