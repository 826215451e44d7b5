// Outgoing calls of the SIP call control against a scripted far end: the
// INVITE and its offer, the provisional and final answers, the ACK, the
// digest retries with their binding and bound, and redirects.
// Not checked here: the event handler's dispatch (interop tests) and media.
#include <gtest/gtest.h>

#include <string>

#include "base/digest.h"
#include "call_fixture.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;

// Each test places a call, takes the INVITE from the record of sent messages, and has Respond
// build a reply that matches it. The test then calls the handlers itself, such as
// OnRemoteAnswered, ComputeDigestResponse or OnRedirect, in the order a real call would need; they
// read the reply just delivered. OnlySent and TakeSent both empty the record, so each check covers
// what was sent since the last one. Credentials are checked by computing the digest a second time
// from the header that was sent.
class MakeCallTest : public CallFixture {
  protected:
    // Places a call to bob at the peer and answers the INVITE text.
    std::string Dial(const std::string& callee = "sip:bob@192.0.2.20:5062") {
        // EXPECT is used because the ASSERT macros of GoogleTest cannot be used in a function that
        // returns a value.
        EXPECT_EQ(1, cc.MakeCall("sip:alice@192.0.2.1", callee.c_str()));
        return OnlySent().text;
    }

    // It lists payload 0 alone, without telephone-event, which is why a call answered with it ends
    // up with no DTMF payload.
    std::string AnswerSdp() { return SdpBody(kPeer, 40000, "0", {"rtpmap:0 PCMU/8000"}); }
};

TEST_F(MakeCallTest, InviteCarriesTheTextsAndAnOfferOfThePreferredCodecs) {
    // This setting is what adds format 101 and its fmtp line to the offer.
    cc.settings.dtmfMethod = 3;
    const std::string invite = Dial("sip:bob@192.0.2.20");
    EXPECT_EQ("INVITE sip:bob@192.0.2.20 SIP/2.0", StartLine(invite));
    // Comparing find with 0 checks how the header starts; the tags and the branch are generated,
    // so the full text cannot be compared.
    EXPECT_EQ(0u, HeaderOf(invite, "To").find("<sip:bob@192.0.2.20>"));
    EXPECT_EQ(0u, HeaderOf(invite, "From").find("<sip:alice@192.0.2.1>;tag="));
    EXPECT_EQ(0u, HeaderOf(invite, "Via").find("SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK"));
    EXPECT_EQ("70", HeaderOf(invite, "Max-Forwards"));
    EXPECT_EQ("QZAPISIPUA", HeaderOf(invite, "User-Agent"));
    EXPECT_EQ("<sip:QZAPISIPUA-CH0@192.0.2.1:5060>", HeaderOf(invite, "Contact"));
    const std::string body = BodyOf(invite);
    // The RTP port is read back from the call because the test does not choose it.
    EXPECT_NE(std::string::npos, body.find("m=audio " + std::to_string(cc.GetLocalAddr().rtp_port) +
                                         " RTP/AVP 0 8 101\r\n"))
        << body;
    EXPECT_NE(std::string::npos, body.find("c=IN IP4 192.0.2.1\r\n"));
    EXPECT_NE(std::string::npos, body.find("a=fmtp:101 0-15\r\n"));
    EXPECT_NE(std::string::npos, body.find("a=sendrecv\r\n"));
    // The callee has no port, so the SIP default is recorded, while the Request-URI above stays
    // without one.
    EXPECT_EQ(5060, cc.GetRemoteAddr().sip_port);
    EXPECT_EQ(QZ_SIPCC_INVITE_SENT, cc.GetSIPState());
    EXPECT_EQ(QZAPI::QZ_CALL_DIALING, cc.GetStatus());
}

TEST_F(MakeCallTest, CalleeWithoutHostFailsSilentlyAndABusyCallIsRefused) {
    EXPECT_EQ(0, cc.MakeCall("", "1234"));
    EXPECT_TRUE(TakeSent().empty());
    // The failed attempt has left the call control free, so this call goes out; the next one is
    // refused because this one is still in progress.
    Dial();
    EXPECT_EQ(0, cc.MakeCall("", "sip:carol@192.0.2.30"));
}

TEST_F(MakeCallTest, ProvisionalAnswersMoveTheCallToRinging) {
    const std::string invite = Dial();
    ASSERT_TRUE(Respond(invite, 100, "Trying"));
    cc.OnRemoteTrying();
    EXPECT_EQ(QZ_SIPCC_RECEIVED_TRYING, cc.GetSIPState());
    ASSERT_TRUE(Respond(invite, 180, "Ringing"));
    cc.OnRemoteRinging();
    EXPECT_EQ(QZ_SIPCC_RECEIVED_RINGING, cc.GetSIPState());
    EXPECT_EQ(QZAPI::QZ_CALL_RINGING, cc.GetStatus());
    // The tag from the To header of the 180 is kept; later requests of the dialog need it.
    EXPECT_EQ(peerTag, cc.GetToTag());
}

TEST_F(MakeCallTest, RingingWithABodyStartsEarlyMedia) {
    const std::string invite = Dial();
    ASSERT_TRUE(Respond(invite, 180, "Ringing", "", AnswerSdp()));
    cc.OnRemoteRinging();
    // A 180 that carries SDP leads past the plain ringing state, and the peer's RTP port, 40000,
    // is known before the answer.
    EXPECT_EQ(QZ_SIPCC_RECEIVED_SESSION_PROGRESS, cc.GetSIPState());
    EXPECT_EQ(40000, cc.GetRemoteAddr().rtp_port);
}

TEST_F(MakeCallTest, AnAnswerIsAcknowledgedAndConnects) {
    const std::string invite = Dial();
    ASSERT_TRUE(Respond(invite, 200, "OK", "Contact: <sip:bob@192.0.2.20:5062>\r\n", AnswerSdp()));
    // The handler reads the SDP, sends the ACK and connects the call in one step.
    EXPECT_EQ(1, cc.OnRemoteAnswered());
    const Sent ack = OnlySent();
    EXPECT_EQ("ACK sip:bob@192.0.2.20:5062 SIP/2.0", StartLine(ack.text));
    EXPECT_EQ(HeaderOf(invite, "Call-ID"), HeaderOf(ack.text, "Call-ID"));
    // The ACK of an INVITE keeps its sequence number and changes only the method, so "7 INVITE"
    // would give "7 ACK".
    EXPECT_EQ(HeaderOf(invite, "CSeq").substr(0, HeaderOf(invite, "CSeq").find(' ')) + " ACK",
              HeaderOf(ack.text, "CSeq"));
    EXPECT_EQ(QZ_SIPCC_CONNECTED, cc.GetSIPState());
    EXPECT_EQ(QZAPI::QZ_CALL_CONNECTED, cc.GetStatus());
    EXPECT_EQ(QZAPI::QZ_PT_PCMU, cc.GetAudioCodec());
    EXPECT_EQ(-1, cc.GetDTMFPayload()) << "no telephone-event in the answer";
}

TEST_F(MakeCallTest, ARepeatedAnswerIsAcknowledgedAgain) {
    const std::string invite = Dial();
    ASSERT_TRUE(Respond(invite, 200, "OK", "Contact: <sip:bob@192.0.2.20:5062>\r\n", AnswerSdp()));
    cc.OnRemoteAnswered();
    const std::string first = OnlySent().text;
    // The far end repeats its 200 until an ACK arrives, so a lost ACK must be sent again without
    // answering the call a second time.
    ASSERT_TRUE(Respond(invite, 200, "OK", "Contact: <sip:bob@192.0.2.20:5062>\r\n", AnswerSdp()));
    EXPECT_EQ(1, cc.ResendAck());
    const std::string second = OnlySent().text;
    EXPECT_EQ(StartLine(first), StartLine(second));
    // The sequence number must not rise, or the far end could not match the second ACK to its
    // INVITE.
    EXPECT_EQ(HeaderOf(first, "CSeq"), HeaderOf(second, "CSeq"));
}

TEST_F(MakeCallTest, AnAnswerWithoutACommonCodecGetsAckAndBye) {
    const std::string invite = Dial();
    ASSERT_TRUE(Respond(invite, 200, "OK", "Contact: <sip:bob@192.0.2.20:5062>\r\n",
                        SdpBody(kPeer, 40000, "96", {"rtpmap:96 opus/48000/2"})));
    // The answer names only opus, which was not offered. A 200 has to be acknowledged even so, and
    // only then can the BYE end the dialog, hence the order of the two messages.
    EXPECT_EQ(0, cc.OnRemoteAnswered());
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(0u, sent[0].text.find("ACK "));
    EXPECT_EQ(0u, sent[1].text.find("BYE "));
    // The cause is set on our side: the far end sent 200, yet the host sees 488.
    EXPECT_EQ(488, cc.GetIdleCauseCode());
    EXPECT_EQ(QZAPI::QZ_CALL_IDLE, cc.GetStatus());
    EXPECT_EQ(QZ_SIPCC_NONE, cc.GetSIPState());
}

// The digest of RFC 2617 for the values of an Authorization header.
std::string ExpectedDigest(const std::string& header, const std::string& method,
                           const std::string& password) {
    // Reads both quoted and bare values and gives an empty text for a missing one. The first match
    // counts, so nonce has to stand before cnonce in the header.
    auto param = [&](const std::string& name) {
        const size_t at = header.find(name + "=");
        if (at == std::string::npos) return std::string();
        size_t start = at + name.size() + 1;
        const bool quoted = header[start] == '"';
        if (quoted) ++start;
        // A quoted value may contain commas, so it ends at its closing quote. A bare value ends at
        // the comma or, if it is the last one, at the end of the header, since substr cuts an
        // oversized length.
        const size_t end = header.find(quoted ? '"' : ',', start);
        return header.substr(start, end - start);
    };
    // An MD5 digest is 32 hex digits, plus one place for the terminating zero.
    char ha1[33];
    char response[33];
    QZAPI::CalcDigestHA1("MD5", param("username").c_str(), param("realm").c_str(),
                         password.c_str(), param("nonce").c_str(), param("cnonce").c_str(), ha1);
    QZAPI::CalcDigestResponse(ha1, param("nonce").c_str(), param("nc").c_str(),
                              param("cnonce").c_str(), param("qop").c_str(), method.c_str(),
                              param("uri").c_str(), "", response);
    return response;
}

// Finds quoted values only; a parameter that is absent or written without quotes gives an empty
// text.
std::string Param(const std::string& header, const std::string& name) {
    const size_t at = header.find(name + "=\"");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 2;
    return header.substr(start, header.find('"', start) - start);
}

TEST_F(MakeCallTest, AChallengeIsAnsweredOnceWithTheHostsCredentials) {
    ASSERT_EQ(1, cc.MakeCallEx("<sip:alice@192.0.2.1>", "<sip:bob@192.0.2.20:5062>", "", "",
                               "alice", "secret", "", 0));
    const std::string invite = OnlySent().text;
    const std::string challenge =
        "WWW-Authenticate: Digest realm=\"example\", nonce=\"4711cafe\", qop=\"auth\"\r\n";
    ASSERT_TRUE(Respond(invite, 401, "Unauthorized", challenge));
    // A refused INVITE needs its own ACK before a new attempt, and it is therefore the first of
    // the two messages checked below.
    cc.SendAck();
    // This reads the challenge from the current message and keeps the result, which
    // RetryCallWithAuth then puts into the new INVITE; the two cannot change places.
    ASSERT_TRUE(cc.ComputeDigestResponse(&group));
    ASSERT_EQ(1, cc.RetryCallWithAuth());
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(0u, sent[0].text.find("ACK sip:bob@192.0.2.20:5062 SIP/2.0"));
    const std::string& retry = sent[1].text;
    // The retry belongs to the same call, so Call-ID and From tag stay, but it is a new request
    // and its sequence number rises by one.
    EXPECT_EQ(HeaderOf(invite, "Call-ID"), HeaderOf(retry, "Call-ID"));
    const std::string fromTag = HeaderOf(invite, "From").substr(HeaderOf(invite, "From").find("tag="));
    EXPECT_NE(std::string::npos, HeaderOf(retry, "From").find(fromTag));
    const int cseq = std::stoi(HeaderOf(invite, "CSeq"));
    EXPECT_EQ(std::to_string(cseq + 1) + " INVITE", HeaderOf(retry, "CSeq"));
    const std::string auth = HeaderOf(retry, "Authorization");
    // The digest covers this URI, so it has to be the one the request is sent with.
    EXPECT_EQ("sip:bob@192.0.2.20:5062", Param(auth, "uri")) << auth;
    EXPECT_EQ("alice", Param(auth, "username"));
    EXPECT_EQ(ExpectedDigest(auth, "INVITE", "secret"), Param(auth, "response")) << auth;
    // The password may only enter the digest and must not appear in the message itself.
    EXPECT_EQ(std::string::npos, retry.find("secret"));

    // The same nonce again: the credentials were refused.
    ASSERT_TRUE(Respond(retry, 401, "Unauthorized", challenge));
    EXPECT_FALSE(cc.ComputeDigestResponse(&group));
}

TEST_F(MakeCallTest, ChallengesAreAnsweredAtMostThreeTimes) {
    ASSERT_EQ(1, cc.MakeCallEx("<sip:alice@192.0.2.1>", "<sip:bob@192.0.2.20:5062>", "", "",
                               "alice", "secret", "", 0));
    std::string request = OnlySent().text;
    // Each challenge brings a new nonce, n0 to n3, so the rule against a repeated nonce does not
    // step in. The passes 0, 1 and 2 are answered, and pass 3 meets the limit.
    for (int i = 0; i < 4; ++i) {
        const std::string challenge = "Proxy-Authenticate: Digest realm=\"example\", nonce=\"n" +
                                      std::to_string(i) + "\"\r\n";
        ASSERT_TRUE(Respond(request, 407, "Proxy Authentication Required", challenge));
        cc.SendAck();
        const bool answered = cc.ComputeDigestResponse(&group);
        EXPECT_EQ(i < 3, answered) << i;
        if (!answered) break;
        ASSERT_EQ(1, cc.RetryCallWithAuth());
        const std::vector<Sent> sent = TakeSent();
        ASSERT_EQ(2u, sent.size());
        // The next challenge has to answer the latest INVITE, as every retry has a new sequence
        // number.
        request = sent[1].text;
        const std::string auth = HeaderOf(request, "Proxy-Authorization");
        EXPECT_EQ(std::string::npos, auth.find("qop=")) << "no qop offered, none answered";
        // Without qop the header has no nc or cnonce either; the helper passes empty texts for
        // them, which selects the older form of the digest.
        EXPECT_EQ(ExpectedDigest(auth, "INVITE", "secret"), Param(auth, "response"));
    }
}

QZSIPCallAccount Account(const std::string& domain, const std::string& proxy = "") {
    QZSIPCallAccount account;
    account.user = "alice";
    account.domain = domain;
    account.proxy = proxy;
    account.auth_user = "alice";
    account.password = "secret";
    return account;
}

// It offers no qop. The tests that share it look only at whether the challenge is answered, not at
// the digest.
const char* kChallenge = "WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\"\r\n";

TEST_F(MakeCallTest, TheDefaultAccountsCredentialsDoNotGoToAnyCallee) {
    cc.hasDefault = true;
    cc.defaultAccount = Account("provider.test");
    const std::string invite = Dial();
    // No account is listed for the callee's host, so the call falls back to the default account.
    ASSERT_TRUE(cc.GetUserProfile().is_default);
    ASSERT_TRUE(Respond(invite, 401, "Unauthorized", kChallenge));
    EXPECT_FALSE(cc.ComputeDigestResponse(&group));
    EXPECT_EQ(QZ_AUTH_NONE, cc.GetAuthKind());
}

TEST_F(MakeCallTest, AnAccountAnswersForItsDomainAndThroughItsProxy) {
    // The first argument is the key the callee's host is matched with; the account's own domain is
    // the same address here, and that permits the answer.
    cc.accounts.emplace_back("192.0.2.20", Account("192.0.2.20"));
    const std::string invite = Dial();
    ASSERT_TRUE(Respond(invite, 401, "Unauthorized", kChallenge));
    EXPECT_TRUE(cc.ComputeDigestResponse(&group));
}

TEST_F(MakeCallTest, AnAccountsProxyIsTheNextHopAndMayChallenge) {
    // Key and domain differ here: the callee's host selects the account, its domain goes into the
    // From header, and its proxy decides where the INVITE is sent.
    cc.accounts.emplace_back("192.0.2.20", Account("provider.test", "192.0.2.30:5070"));
    ASSERT_EQ(1, cc.MakeCall("", "sip:bob@192.0.2.20"));
    const Sent invite = OnlySent();
    EXPECT_EQ("192.0.2.30", invite.address);
    EXPECT_EQ(5070, invite.port);
    EXPECT_NE(std::string::npos, HeaderOf(invite.text, "From").find("<sip:alice@provider.test>"));
    ASSERT_TRUE(Respond(invite.text, 407, "Proxy Authentication Required",
                        "Proxy-Authenticate: Digest realm=\"p\", nonce=\"x\"\r\n"));
    cc.SendAck();
    EXPECT_EQ("192.0.2.30", OnlySent().address) << "the ACK goes where the INVITE went";
    // The domain is not the callee's host, so it is the route through the account's own proxy that
    // permits this answer.
    ASSERT_TRUE(cc.ComputeDigestResponse(&group));
    ASSERT_EQ(1, cc.RetryCallWithAuth());
    const Sent retry = OnlySent();
    EXPECT_EQ("192.0.2.30", retry.address) << "the retry keeps the next hop";
    EXPECT_FALSE(HeaderOf(retry.text, "Proxy-Authorization").empty());
}

TEST_F(MakeCallTest, OutboundProxyTypeTwoWithoutAProxySendsByTheRequestUri) {
    cc.settings.outboundViaType = 2;
    // The type asks for a proxy but none is set, so host and port are taken from the Request-URI.
    const Sent invite = (cc.MakeCall("", "sip:bob@192.0.2.20:5062"), OnlySent());
    EXPECT_EQ("192.0.2.20", invite.address);
    EXPECT_EQ(5062, invite.port);
}

TEST_F(MakeCallTest, ARedirectIsFollowedWithOurOwnIdentity) {
    const std::string invite = Dial();
    ASSERT_TRUE(Respond(invite, 302, "Moved Temporarily",
                        "Contact: <sip:carol@192.0.2.21:5064?Subject=x>;expires=60\r\n", "", true));
    cc.SendAck();
    // Only notes the new target and the caller; the next INVITE leaves when OnDisconnected ends
    // the first call.
    cc.OnRedirect(&group);
    // The header part after "?" and the expires parameter are cut off, so the redirecting side
    // cannot add headers to our next request.
    EXPECT_EQ("<sip:carol@192.0.2.21:5064>", cc.GetTransferTarget());
    EXPECT_EQ("sip:alice@192.0.2.1", cc.GetTransferFrom());
    // Removes the ACK, which would otherwise be counted with the new INVITE.
    TakeSent();
    cc.OnDisconnected();
    // The cause of the first call is still readable although the next one has already begun.
    EXPECT_EQ(302, cc.GetIdleCauseCode());
    const Sent next = OnlySent();
    EXPECT_EQ("INVITE sip:carol@192.0.2.21:5064 SIP/2.0", StartLine(next.text));
    EXPECT_EQ(0u, HeaderOf(next.text, "From").find("<sip:alice@192.0.2.1>;tag="));
    EXPECT_EQ(1, cc.GetRedirectHops());
}

TEST_F(MakeCallTest, RedirectsStopAtALoopAndAfterFiveHops) {
    std::string request = Dial("sip:bob@192.0.2.20:5062");
    // The targets u1 to u6 all differ, so the loop check stays out of it. Hops 1 to 5 each give a
    // new INVITE; hop 6 leaves the target empty and the call goes idle.
    for (int hop = 1; hop <= 6; ++hop) {
        const std::string target = "<sip:u" + std::to_string(hop) + "@192.0.2.20:5062>";
        ASSERT_TRUE(Respond(request, 302, "Moved", "Contact: " + target + "\r\n", "", true));
        cc.SendAck();
        cc.OnRedirect(&group);
        EXPECT_EQ(hop <= 5 ? target : "", cc.GetTransferTarget()) << hop;
        TakeSent();
        cc.OnDisconnected();
        const std::vector<Sent> sent = TakeSent();
        if (hop > 5) {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(QZAPI::QZ_CALL_IDLE, cc.GetStatus());
            break;
        }
        ASSERT_EQ(1u, sent.size());
        // The next redirect must answer the INVITE just sent, not the first one.
        request = sent[0].text;
    }
    // Back to the first target: a loop, not followed.
    ASSERT_EQ(1, cc.MakeCall("", "sip:bob@192.0.2.20:5062"));
    request = OnlySent().text;
    ASSERT_TRUE(Respond(request, 302, "Moved", "Contact: <sip:bob@192.0.2.20:5062>\r\n", "", true));
    cc.OnRedirect(&group);
    EXPECT_EQ("", cc.GetTransferTarget());
}

TEST_F(MakeCallTest, RedirectTargetsMustBeSipUrisWithAHost) {
    // Other schemes and a user with a forbidden character give no target. A URI without a host,
    // such as sip:1234, is completed with the address and port of the side that redirected.
    struct Case {
        const char* contact;
        const char* target;
    } cases[] = {
        {"<sip:carol@192.0.2.21>", "<sip:carol@192.0.2.21>"},
        {"sips:carol@192.0.2.21;transport=tls", "<sips:carol@192.0.2.21>"},
        {"<tel:+15551234>", ""},
        {"<http://example.com/>", ""},
        {"<sip:car|ol@192.0.2.21>", ""},
        {"<sip:1234>", "<sip:1234@192.0.2.20:5062>"},
    };
    for (const Case& c : cases) {
        const std::string invite = Dial();
        ASSERT_TRUE(Respond(invite, 302, "Moved", std::string("Contact: ") + c.contact + "\r\n", "",
                            true));
        cc.OnRedirect(&group);
        EXPECT_EQ(c.target, cc.GetTransferTarget()) << c.contact;
        // The redirect is not carried out here, so the call is still busy; without the reset the
        // next Dial would be refused.
        cc.ResetCallInfo();
        TakeSent();
    }
}

}  // namespace
}  // namespace qztest
