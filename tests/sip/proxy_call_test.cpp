// The call proxy on a running engine: two far ends on plain UDP sockets,
// user 1000 calling user 2000 of the site through the engine. Checked: the
// INVITE forwarded with our Via and Record-Route, Max-Forwards lowered and
// a Call-ID of its own; 180, 200, ACK and BYE relayed; CANCEL; refusals
// (483, 404, 480); and that the proxy is no open relay.
#include <gtest/gtest.h>

#include "base/digest.h"
#include "proxy_call_fixture.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;

// Each test plays both far ends by hand: it sends from one leg, then takes the next message at a
// leg, so the order of the reads is part of what is checked. The fixture gives every test a fresh
// engine, two sockets and a registered callee, so session counts and call reports start anew. A
// missing message makes Next return nothing after its timeout, which is why each result is
// asserted before it is used. Most tests end by polling until the engine holds no session, since
// it works beside the test.
class ProxyCall : public ProxyCallTest {};

TEST_F(ProxyCall, CallIsRelayedFromInviteToBye) {
    // RingingCall has already taken the 100 and the 180 from the caller's socket, so the next
    // message read there is the final answer.
    const auto forwarded = RingingCall();
    ASSERT_TRUE(forwarded);
    const std::string own = "127.0.0.1:" + EnginePort();
    EXPECT_EQ(forwarded->Header("Max-Forwards"), "69");
    EXPECT_EQ(forwarded->Header("Record-Route"), "<sip:" + own + ";lr>");
    const std::string topVia = forwarded->Header("Via");
    EXPECT_NE(topVia.find(own), std::string::npos) << topVia;
    EXPECT_NE(topVia.find("branch=z9hG4bK-qzpx-"), std::string::npos) << topVia;
    EXPECT_NE(forwarded->text.find("branch=z9hG4bK-inv-call-1"), std::string::npos)
        << "the caller's Via stays below ours";
    // The call has one Call-ID on each side of the engine. The 200 must come back under the
    // caller's, while ACK and BYE must reach the callee under the one first seen in the forwarded
    // INVITE.
    EXPECT_NE(forwarded->Header("Call-ID"), "call-1@127.0.0.1");
    EXPECT_EQ(forwarded->StartLine(), "INVITE sip:2000@127.0.0.1:" + callee.Port() + " SIP/2.0");

    ASSERT_TRUE(CalleeSends(CalleeAnswer(*forwarded, "200 OK")));
    const auto ok = caller.Next();
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->Status(), 200) << ok->text;
    EXPECT_EQ(ok->Header("Call-ID"), "call-1@127.0.0.1");
    EXPECT_NE(ok->Header("To").find("tag=callee"), std::string::npos);
    EXPECT_EQ(ok->Header("Record-Route"), "<sip:" + own + ";lr>");
    EXPECT_EQ(ok->Header("Via").find(own), std::string::npos) << "our Via is taken off";

    // CallerInDialog takes Route and the tagged To from the 200 as relayed. The ACK repeats the
    // INVITE's CSeq number 1; the BYE after it counts 2.
    ASSERT_TRUE(CallerSends(CallerInDialog("ACK", *ok, 1)));
    const auto ack = callee.Next();
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->IsRequest("ACK")) << ack->text;
    EXPECT_EQ(ack->Header("Call-ID"), forwarded->Header("Call-ID"));

    ASSERT_TRUE(CallerSends(CallerInDialog("BYE", *ok, 2)));
    // The callee has not answered the BYE yet, so this 200 is the engine's own.
    const auto byeOk = caller.Next();
    ASSERT_TRUE(byeOk);
    EXPECT_EQ(byeOk->Status(), 200) << byeOk->text;
    const auto bye = callee.Next();
    ASSERT_TRUE(bye);
    ASSERT_TRUE(bye->IsRequest("BYE")) << bye->text;
    EXPECT_EQ(bye->Header("Call-ID"), forwarded->Header("Call-ID"));
    EXPECT_NE(bye->Header("Via").find(own), std::string::npos) << "a relayed BYE has our Via";
    EXPECT_EQ(bye->Header("Max-Forwards"), "69");
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*bye, "200 OK")));
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 0; }, std::chrono::seconds(2)));
    const auto ends = engine.reports.CallEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], "0 Success");
}

TEST_F(ProxyCall, CancelReachesTheCalleeAndEndsTheSession) {
    const auto forwarded = RingingCall();
    ASSERT_TRUE(forwarded);
    // A CANCEL finds its INVITE by the same branch, URI, Call-ID and CSeq number, so these repeat
    // what Invite builds for call-1, and To has no tag.
    const std::string cancel =
        "CANCEL sip:2000@127.0.0.1 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:" + caller.Port() + ";rport;branch=z9hG4bK-inv-call-1\r\n"
        "From: <sip:1000@127.0.0.1>;tag=caller\r\n"
        "To: <sip:2000@127.0.0.1>\r\n"
        "Call-ID: call-1@127.0.0.1\r\n"
        "CSeq: 1 CANCEL\r\n"
        "Max-Forwards: 70\r\n"
        "Content-Length: 0\r\n\r\n";
    ASSERT_TRUE(CallerSends(cancel));
    // Both answers arrive before the callee has said anything: 200 closes the CANCEL, 487 the
    // INVITE. The vector also fixes their order.
    std::vector<int> callerGot;
    for (int i = 0; i < 2; ++i) {
        const auto got = caller.Next();
        ASSERT_TRUE(got);
        callerGot.push_back(got->Status());
    }
    EXPECT_EQ(callerGot, (std::vector<int>{200, 487}));
    const auto relayed = callee.Next();
    ASSERT_TRUE(relayed);
    ASSERT_TRUE(relayed->IsRequest("CANCEL")) << relayed->text;
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*relayed, "200 OK")));
    // CalleeAnswer copies Via and CSeq from the request it is given, so the 487 must be built from
    // the INVITE and not from the CANCEL, or it would answer the wrong transaction.
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*forwarded, "487 Request Terminated")));
    // The ACK to a refusal goes hop by hop: the caller sent none here, so this one comes from the
    // engine.
    const auto ack = callee.Next();
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->IsRequest("ACK")) << ack->text;
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 0; }, std::chrono::seconds(2)));
    const auto ends = engine.reports.CallEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], "0 Call cancelled");
}

TEST_F(ProxyCall, CalleeThatOnlyRingsIsCancelledAfterTwoMinutes) {
    const auto forwarded = RingingCall();
    ASSERT_TRUE(forwarded);
    // One second past the limit of 120, without the test waiting that long.
    engine.ShiftClock(121);
    const auto timeout = caller.Next(3000);
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->Status(), 408) << timeout->text;
    const auto cancel = callee.Next();
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->IsRequest("CANCEL")) << cancel->text;
    // The session lasts until the callee's 487 is acknowledged.
    EXPECT_EQ(Sessions(), 1u);
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*cancel, "200 OK")));
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*forwarded, "487 Request Terminated")));
    const auto ack = callee.Next();
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->IsRequest("ACK")) << ack->text;
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 0; }, std::chrono::seconds(2)));
    const auto ends = engine.reports.CallEnds();
    ASSERT_EQ(ends.size(), 1u);
    // A timeout is reported under its status 408, while a cancel by the caller is reported under
    // code 0.
    EXPECT_EQ(ends[0], "408 Request Timeout");
}

TEST_F(ProxyCall, CalleeRefusalIsRelayedAndAcknowledged) {
    // Sent directly because RingingCall always adds Max-Forwards: 70 and expects a 180.
    ASSERT_TRUE(CallerSends(Invite("sip:2000@127.0.0.1")));
    ASSERT_TRUE(caller.Next());
    const auto forwarded = callee.Next();
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(forwarded->Header("Max-Forwards"), "69") << "70 when the INVITE has none";
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*forwarded, "486 Busy Here")));
    const auto busy = caller.Next();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->Status(), 486);
    const auto ack = callee.Next();
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->IsRequest("ACK")) << ack->text;
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 0; }, std::chrono::seconds(2)));
}

TEST_F(ProxyCall, RequestsThatMustNotBeRelayedAreRefused) {
    engine.AddUser(0, "3000", "pw3000"); // enabled, never registered
    struct Case {
        std::string uri, extra;
        int status;
    };
    // The first case calls the registered user, so only the hop count can refuse it. The other two
    // tell an unknown user (404) from a known one without a contact (480).
    const Case cases[] = {
        {"sip:2000@127.0.0.1", "Max-Forwards: 0\r\n", 483},
        {"sip:9999@127.0.0.1", "", 404},
        {"sip:3000@127.0.0.1", "", 480},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri + " " + c.extra);
        // Invite derives both Call-ID and branch from this name; refused-1, refused-2 and
        // refused-3 keep a case from passing as a repeat of the one before.
        ASSERT_TRUE(CallerSends(Invite(c.uri, c.extra, "refused-" + std::to_string(++n))));
        std::optional<SipReply> answer = caller.Next();
        while (answer && answer->Status() == 100) answer = caller.Next();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Status(), c.status) << answer->text;
    }
    EXPECT_FALSE(callee.sip.Receive(300)) << "nothing reached the callee";
    EXPECT_EQ(Sessions(), 0u);
}

TEST_F(ProxyCall, NoOpenRelayForStrangers) {
    // A third socket that no user is registered at, so whatever arrives there was relayed by the
    // engine.
    Leg victim;
    // A preloaded Route of an unproven caller is not followed: the INVITE
    // goes to the registered callee without it.
    ASSERT_TRUE(CallerSends(Invite("sip:2000@127.0.0.1",
                                   "Route: <sip:127.0.0.1:" + EnginePort() +
                                       ";lr>, <sip:127.0.0.1:" + victim.Port() + ";lr>\r\n")));
    const auto forwarded = callee.Next();
    ASSERT_TRUE(forwarded);
    EXPECT_TRUE(forwarded->IsRequest("INVITE"));
    EXPECT_EQ(forwarded->Header("Route"), "");
    // A domain the site does not serve is never proxied anywhere.
    ASSERT_TRUE(CallerSends(Invite("sip:2000@127.0.0.2:" + victim.Port(), "", "outside")));
    EXPECT_FALSE(victim.sip.Receive(800)) << "nothing was relayed to the outside";
}

// A quoted or bare parameter of a credentials line.
std::string CredentialParam(const std::string& line, const std::string& name) {
    // For username="gw" the value starts at 9, on the quote, and the closing quote is at 12, which
    // leaves the two characters gw. A bare value such as MD5 ends at a comma, a space or the end
    // of the line.
    const size_t at = line.find(name + "=");
    if (at == std::string::npos) return {};
    size_t start = at + name.size() + 1;
    if (line[start] == '"') return line.substr(start + 1, line.find('"', start + 1) - start - 1);
    return line.substr(start, line.find_first_of(", ", start) - start);
}

TEST_F(ProxyCall, DownstreamChallengeIsAnsweredOnceWithTheHostsCredentials) {
    // This answer replaces the fixture's empty one: 3000 has no registration, yet the call goes to
    // the callee's port.
    engine.reports.SetRoutingAnswer("To<sip:3000@gw.test>|User<gw>|Password<pwgw>|DestIP<127.0.0.1>"
                                    "|DestPort<" + callee.Port() + ">");
    ASSERT_TRUE(CallerSends(Invite("sip:3000@127.0.0.1")));
    ASSERT_TRUE(caller.Next()); // 100
    const auto forwarded = callee.Next();
    ASSERT_TRUE(forwarded);
    ASSERT_TRUE(forwarded->IsRequest("INVITE"));
    EXPECT_EQ(forwarded->Header("To"), "<sip:3000@gw.test>");
    std::string challenge = CalleeAnswer(*forwarded, "407 Proxy Authentication Required");
    // The line goes before Content-Length because the blank line that ends the headers follows it.
    challenge.insert(challenge.find("Content-Length"),
                     "Proxy-Authenticate: Digest realm=\"gw.test\", nonce=\"n0nce\", "
                     "opaque=\"op\", algorithm=MD5\r\n");
    ASSERT_TRUE(CalleeSends(challenge));
    const auto ack = callee.Next();
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->IsRequest("ACK")) << ack->text;
    const auto again = callee.Next();
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->IsRequest("INVITE")) << again->text;
    EXPECT_EQ(again->Header("Call-ID"), forwarded->Header("Call-ID"));
    EXPECT_EQ(again->Header("CSeq"), "2 INVITE");
    EXPECT_NE(again->Header("Via"), forwarded->Header("Via")) << "a new transaction";
    const std::string credentials = again->Header("Proxy-Authorization");
    EXPECT_EQ(CredentialParam(credentials, "username"), "gw");
    EXPECT_EQ(CredentialParam(credentials, "realm"), "gw.test");
    EXPECT_EQ(CredentialParam(credentials, "opaque"), "op");
    const std::string uri = CredentialParam(credentials, "uri");
    // The digest covers the URI, so the one in the credentials must be the request's own.
    EXPECT_EQ(again->StartLine(), "INVITE " + uri + " SIP/2.0");
    char ha1[33];
    QZAPI::CalcDigestHA1("MD5", "gw", "gw.test", "pwgw", "n0nce", "", ha1);
    char expected[33];
    // The challenge offers no qop, so nonce count, client nonce and qop stay empty and the
    // response covers only HA1, nonce, method and URI.
    QZAPI::CalcDigestResponse(ha1, "n0nce", "", "", "", "INVITE", uri.c_str(), "", expected);
    EXPECT_EQ(CredentialParam(credentials, "response"), expected);
    EXPECT_EQ(credentials.find("pwgw"), std::string::npos);

    // Refused again: the second challenge goes to the caller.
    std::string refused = CalleeAnswer(*again, "407 Proxy Authentication Required");
    // Even a new nonce must not start a third try.
    refused.insert(refused.find("Content-Length"),
                   "Proxy-Authenticate: Digest realm=\"gw.test\", nonce=\"other\"\r\n");
    ASSERT_TRUE(CalleeSends(refused));
    // This is the caller's first message since the 100, so the first challenge stayed hidden from
    // it.
    const auto relayed = caller.Next();
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->Status(), 407);
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 0; }, std::chrono::seconds(2)));
}

} // namespace
} // namespace qztest
