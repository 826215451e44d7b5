// Incoming calls end to end on a running engine: a far end on a plain UDP
// socket sends SIP texts; the engine's stack, event handler, call control
// and span thread answer. Checked: the provisional and final answers by
// the auto switches, the SDP answer, the ACK, do-not-disturb, HangUp of an
// offered call with the host's cause, the peer's CANCEL and BYE, our BYE
// (also when the host hangs up before the ACK), and the in-dialog requests
// (each gets a final answer; re-INVITEs in reinvite_answer_test.cpp). Not checked here: media
// (incoming_media_test.cpp) and real peers (tests/interop).
#include <gtest/gtest.h>

#include <cstdlib>

#include "incoming_engine.h"
#include "sip/CQZSIPAPICC.h"
#include "support/LoopbackPeer.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using Settings = std::vector<std::pair<std::string, std::string>>;

// The engine works on its own threads, so the status is polled. It is the call as the host sees
// it; the SIP state below follows the signalling and can change at another moment, which is why
// the tests wait for each on its own.
bool WaitStatus(CQZSIPAPICC* call, int32_t status) {
    return WaitUntil([&] { return call->GetStatus() == status; });
}

bool WaitSIPState(CQZSIPAPICC* call, int32_t state) {
    return WaitUntil([&] { return call->GetSIPState() == state; });
}

// Offers a call to channel 0 with the default switches: the call once its
// 180 went out, or null.
CQZSIPAPICC* Ringing(IncomingEngine& engine) {
    // The steps depend on each other and stop at the first that fails, so a null result can mean
    // no start, no send or no 180.
    if (!engine.Started() || !engine.Send(engine.Invite("0")) || !engine.NextStatus(180)) {
        return nullptr;
    }
    CQZSIPAPICC* call = engine.Call(0);
    // The 180 may arrive before the state is recorded. A test that acted on the call in between
    // would meet it in an earlier state.
    return WaitSIPState(call, QZ_SIPCC_RINGING_SENT) ? call : nullptr;
}

std::string CSeqMethod(const SipReply& reply) {
    const std::string cseq = reply.Header("CSeq");
    // "1 INVITE" gives "INVITE". Without a space find returns npos, npos + 1 wraps to 0 and the
    // whole text comes back.
    return cseq.substr(cseq.find(' ') + 1);
}

TEST(IncomingCall, DefaultSwitchesGive100And180ThenTheHostDecides) {
    IncomingEngine engine;
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.Send(engine.Invite("0 8")));
    const auto trying = engine.NextStatus(100);
    ASSERT_TRUE(trying);
    const auto ringing = engine.NextStatus(180);
    ASSERT_TRUE(ringing);
    // The tag in the 180 is what creates the early dialog on the caller's side.
    EXPECT_NE(ringing->Header("To").find(";tag="), std::string::npos);
    CQZSIPAPICC* call = engine.Call(0);
    ASSERT_TRUE(WaitSIPState(call, QZ_SIPCC_RINGING_SENT));
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_OFFERED);
    EXPECT_EQ(call->GetRemoteAddr().sip_port, engine.sip.Port());
    EXPECT_FALSE(engine.Next(300)) << "nothing more until the host answers";

    ASSERT_EQ(call->Answer(), 1);
    const auto ok = engine.NextStatus(200);
    ASSERT_TRUE(ok);
    EXPECT_EQ(CSeqMethod(*ok), "INVITE");
    // The first free pair of the range: another program may hold the first.
    const size_t media = ok->text.find("m=audio ");
    ASSERT_NE(media, std::string::npos) << ok->text;
    // The 8 is the length of "m=audio "; atoi stops at the space after the port.
    const int port = std::atoi(ok->text.c_str() + media + 8);
    EXPECT_GE(port, engine.RtpStart());
    // RTP takes the even port by convention and leaves the odd one above it to RTCP.
    EXPECT_EQ(port % 2, 0);
    // The offer named 0 and 8, the answer keeps one. The CRLF right after the 0 makes sure that no
    // second format follows.
    EXPECT_NE(ok->text.find(" RTP/AVP 0\r\n", media), std::string::npos) << ok->text;
    EXPECT_NE(ok->text.find("a=sendrecv"), std::string::npos);
    EXPECT_EQ(ok->text.find("telephone-event"), std::string::npos) << "not offered";
    EXPECT_NE(ok->Header("Contact").find("QZAPISIPUA-CH0@"), std::string::npos);
    // The 200 alone does not connect the call: it stays in this state until the ACK arrives.
    EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_OK_SENT);

    // The ACK must name the tag the engine chose, so the tag is learned from the 200 before the
    // ACK is built.
    engine.LearnToTag(*ok);
    ASSERT_TRUE(engine.Send(engine.Ack()));
    EXPECT_TRUE(WaitStatus(call, QZAPI::QZ_CALL_CONNECTED));
    EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_CONNECTED);
    EXPECT_EQ(call->GetToTag(), engine.ToTag());
}

TEST(IncomingCall, AutoAnswerConnectsAndThePeersByeEndsTheCall) {
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    const auto ok = engine.Answered("0");
    ASSERT_TRUE(ok);
    CQZSIPAPICC* call = engine.Call(0);
    // The 200 leaves before the server thread records the new status.
    EXPECT_TRUE(WaitStatus(call, QZAPI::QZ_CALL_CONNECTING));
    ASSERT_TRUE(engine.Send(engine.Ack()));
    ASSERT_TRUE(WaitStatus(call, QZAPI::QZ_CALL_CONNECTED));
    // The BYE is a new request in the dialog and takes the number after the INVITE's 1.
    ASSERT_TRUE(engine.Send(engine.InDialog("BYE", 2)));
    const auto byeOk = engine.NextStatus(200);
    ASSERT_TRUE(byeOk);
    // The INVITE was answered with a 200 as well, so the method in the CSeq tells which request
    // this one belongs to.
    EXPECT_EQ(CSeqMethod(*byeOk), "BYE");
    EXPECT_TRUE(WaitStatus(call, QZAPI::QZ_CALL_IDLE));
    // The status turns idle first, then the call's fields are reset.
    EXPECT_TRUE(WaitSIPState(call, QZ_SIPCC_NONE));
    EXPECT_TRUE(WaitUntil([&] { return call->GetConnectionId() == 0; }));
}

TEST(IncomingCall, InviteWithoutSdpIsAnsweredWithAnOfferAndTheAckSettlesIt) {
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.Send(engine.Invite("")));
    const auto ok = engine.NextStatus(200);
    ASSERT_TRUE(ok);
    // With no offer to choose from, the engine makes the offer itself and lists both codecs;
    // compare the single format in the answer to "0 8" above.
    EXPECT_NE(ok->text.find("m=audio " + std::to_string(engine.RtpStart()) + " RTP/AVP 0 8"),
              std::string::npos)
        << ok->text;
    CQZSIPAPICC* call = engine.Call(0);
    // The direction is still open, and the media cannot start because neither the peer's address
    // nor its codec is known before the ACK.
    EXPECT_EQ(call->GetAudioDirection(), QZ_SDP_DIRECTION_OFFER);
    EXPECT_EQ(call->IsRTPSessionStarted(), 0);
    engine.LearnToTag(*ok);
    // Here the ACK carries the SDP answer. It takes 8, the static payload type of PCMA, out of the
    // two formats offered.
    ASSERT_TRUE(engine.Send(engine.Ack(1, engine.Sdp("8"))));
    ASSERT_TRUE(WaitStatus(call, QZAPI::QZ_CALL_CONNECTED));
    // The status may turn before the media runs, so the start is waited for separately.
    EXPECT_TRUE(WaitUntil([&] { return call->IsRTPSessionStarted() == 1; }));
    EXPECT_EQ(call->GetAudioCodec(), QZAPI::QZ_PT_PCMA);
}

TEST(IncomingCall, SessionProgressNeedsAnOffer) {
    // With ringing switched off the call stops after the 100, so no 180 gets in the way of the
    // session progress tried here.
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.ringcall", "0"}});
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.Send(engine.Invite("")));
    ASSERT_TRUE(engine.NextStatus(100));
    CQZSIPAPICC* call = engine.Call(0);
    ASSERT_TRUE(WaitSIPState(call, QZ_SIPCC_TRYING_SENT));
    // A session progress carries an SDP answer for early media. This INVITE brought no offer to
    // answer, so the call returns 0, and the socket must stay quiet too.
    EXPECT_EQ(call->SendSessionProgress(""), 0);
    EXPECT_FALSE(engine.Next(200));
}

TEST(IncomingCall, DoNotDisturbRejectsEvenWithAutoAnswer) {
    // Both switches are on to show which one wins: do-not-disturb is decided before the automatic
    // answer.
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.dnd", "1"},
                           {"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.Send(engine.Invite("0")));
    const auto busy = engine.NextStatus(486);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->StartLine(), "SIP/2.0 486 Busy Here");
    EXPECT_EQ(CSeqMethod(*busy), "INVITE");
    CQZSIPAPICC* call = engine.Call(0);
    EXPECT_TRUE(WaitSIPState(call, QZ_SIPCC_FINAL_SENT));  // set once the 486 left
    // The ACK of a refusal also needs the tag from the response. The call goes idle once it has
    // come.
    engine.LearnToTag(*busy);
    ASSERT_TRUE(engine.Send(engine.Ack()));
    EXPECT_TRUE(WaitStatus(call, QZAPI::QZ_CALL_IDLE));
}

struct RejectCase {
    int32_t code;
    const char* text;
    const char* line;
};

TEST(IncomingCall, HangUpOfAnOfferedCallUsesTheHostsFailureCodeOnly) {
    // 603 and 302 go out as the host gave them. 0, 200 and 700 are no failure codes and become 486
    // Busy Here; a 200 passed on would accept the very call that is being hung up.
    const RejectCase cases[] = {
        {603, "Decline", "SIP/2.0 603 Decline"},
        {302, "Moved", "SIP/2.0 302 Moved"},
        {0, "Anything", "SIP/2.0 486 Busy Here"},
        {200, "OK", "SIP/2.0 486 Busy Here"},
        {700, "Odd", "SIP/2.0 486 Busy Here"},
        {480, "", "SIP/2.0 486 Busy Here"},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.code);
        // A new engine for each case gives a free channel and no cause left over from the case
        // before.
        IncomingEngine engine;
        CQZSIPAPICC* call = Ringing(engine);
        ASSERT_NE(call, nullptr);
        // The cause must be set before Disconnect, which is where the final answer is made from
        // it.
        call->SetIdleCause(c.code, c.text);
        EXPECT_EQ(call->Disconnect(), 1);
        std::optional<SipReply> final;
        // Skips provisional answers. The loop also ends when nothing comes in time; final is then
        // empty and the assertion after it fails.
        while ((final = engine.Next()) && final->Status() < 200) {
        }
        ASSERT_TRUE(final);
        EXPECT_EQ(final->StartLine(), c.line);
        EXPECT_NE(final->Header("From").find(engine.FromTag()), std::string::npos);
    }
}

TEST(IncomingCall, PeersCancelIsAnswered487ForTheInviteAnd200ForTheCancel) {
    IncomingEngine engine;
    CQZSIPAPICC* call = Ringing(engine);
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(engine.Send(engine.Cancel()));
    const auto terminated = engine.NextStatus(487);
    ASSERT_TRUE(terminated);
    // A CANCEL repeats the number of the INVITE it cancels, so both answers carry 1 and only the
    // method tells them apart.
    EXPECT_EQ(terminated->Header("CSeq"), "1 INVITE");
    const auto ok = engine.NextStatus(200);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->Header("CSeq"), "1 CANCEL");
    EXPECT_TRUE(WaitStatus(call, QZAPI::QZ_CALL_IDLE));
    // The 487 is the final answer to the INVITE and is ACKed like any other, with its tag.
    engine.LearnToTag(*terminated);
    EXPECT_TRUE(engine.Send(engine.Ack()));
}

TEST(IncomingCall, CancelAfterOur200GetsOnly200AndTheCallGoesOn) {
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    ASSERT_TRUE(engine.Answered());
    // A CANCEL has no effect once the INVITE has its final answer. It still gets its own 200, and
    // the call waits for the ACK as before.
    ASSERT_TRUE(engine.Send(engine.Cancel()));
    std::optional<SipReply> reply;
    // The 200 to the INVITE may be repeated while the ACK is missing, so the answer is picked by
    // its CSeq and not by its status. What is skipped on the way must not be a 487.
    while ((reply = engine.Next(500)) && reply->Header("CSeq") != "1 CANCEL") {
        EXPECT_NE(reply->Status(), 487);
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 200);
    // The late ACK must still connect the call, which shows that the CANCEL left it untouched.
    ASSERT_TRUE(engine.Send(engine.Ack()));
    EXPECT_TRUE(WaitStatus(engine.Call(0), QZAPI::QZ_CALL_CONNECTED));
}

TEST(IncomingCall, OurByeEndsAConnectedCall) {
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    ASSERT_TRUE(engine.Connect());
    CQZSIPAPICC* call = engine.Call(0);
    ASSERT_EQ(call->Disconnect(), 1);
    // Disconnect returns with the BYE under way, but the call is not idle yet: that takes the
    // peer's 200 sent below.
    EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_BYE_SENT);
    const auto bye = engine.NextRequest("BYE");
    ASSERT_TRUE(bye);
    // rfind with position 0 tests for a prefix. The target names the peer user and not the
    // channel, because the BYE goes to the far end.
    EXPECT_EQ(bye->StartLine().rfind("BYE sip:peer@127.0.0.1:", 0), 0u) << bye->StartLine();
    ASSERT_TRUE(engine.Send(bye->OkText()));
    EXPECT_TRUE(WaitStatus(call, QZAPI::QZ_CALL_IDLE));
}

TEST(IncomingCall, HangUpBeforeTheAckSendsTheByeOnceTheAckCame) {
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    const auto ok = engine.Answered("0");
    ASSERT_TRUE(ok);
    CQZSIPAPICC* call = engine.Call(0);
    ASSERT_EQ(call->Disconnect(), 1);
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_DISCONNECTING);
    // SIP does not let the called side send a BYE on a confirmed dialog before the ACK to its 200
    // has come. The hang-up is therefore only noted at first and the status shows disconnecting.
    EXPECT_FALSE(engine.NextRequest("BYE", 300));
    ASSERT_TRUE(engine.Send(engine.Ack()));
    EXPECT_TRUE(engine.NextRequest("BYE"));
    // The ACK would normally make the call connected; after the hang-up it must trigger the BYE
    // and leave that status out.
    EXPECT_NE(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
}

// The extra text is put among the headers, so each line in it needs its own CRLF.
struct InDialogCase {
    const char* method;
    const char* extra;
    int status;
};

TEST(IncomingCall, EveryInDialogRequestGetsAFinalAnswer) {
    // A method the engine does not know gets 501, and the NOTIFY gets 481 because it belongs to no
    // subscription. None of the answers, refusals included, may end the call, since all the cases
    // run one after another on the same one.
    const InDialogCase cases[] = {
        {"XYZZY", "", 501},
        {"OPTIONS", "", 200},
        {"INFO", "Content-Type: application/dtmf-relay\r\n", 200},
        {"REFER", "Refer-To: <sip:1234>\r\n", 403},  // no host: refused, the call stays
        {"NOTIFY", "Event: talk\r\nSubscription-State: active\r\n", 481},
        {"MESSAGE", "Content-Type: text/plain\r\n", 200},
        {"INVITE", "", 200},
    };
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    ASSERT_TRUE(engine.Connect());
    CQZSIPAPICC* call = engine.Call(0);
    // The INVITE used 1. Each request must have a higher number than the last in its dialog, so
    // the counter starts at 2 and goes up for each case.
    int cseq = 2;
    for (const InDialogCase& c : cases) {
        SCOPED_TRACE(c.method);
        const std::string body = std::string(c.method) == "INVITE" ? engine.Sdp("0") : "";
        ASSERT_TRUE(engine.Send(engine.InDialog(c.method, cseq, c.extra, body)));
        std::optional<SipReply> reply;
        while ((reply = engine.Next()) && reply->Status() < 200) {
        }
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Status(), c.status) << reply->StartLine();
        EXPECT_EQ(reply->Header("CSeq"), std::to_string(cseq) + " " + c.method);
        // Only an INVITE is ACKed, and the ACK repeats its number. The re-INVITE is also the only
        // case that carries an SDP.
        if (std::string(c.method) == "INVITE") engine.Send(engine.Ack(cseq));
        ++cseq;
    }
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED) << "the call goes on";
}

TEST(IncomingCall, RequestsOfNoCallAreAnswered) {
    IncomingEngine engine;
    ASSERT_TRUE(engine.Started());
    // No INVITE was sent here, so no dialog exists. A BYE makes no sense without one and gets 481,
    // whereas INFO is answered with 200 even so, and the unknown method with 501 as inside a call.
    const InDialogCase cases[] = {{"BYE", "", 481}, {"INFO", "", 200}, {"XYZZY", "", 501}};
    int cseq = 5;
    for (const InDialogCase& c : cases) {
        SCOPED_TRACE(c.method);
        ASSERT_TRUE(engine.Send(engine.InDialog(c.method, cseq++, c.extra)));
        // The first reply is taken as it is, so the final answer has to come without a provisional
        // one before it.
        const auto reply = engine.Next();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Status(), c.status);
    }
}

TEST(IncomingCall, ReplacesOnlyForAnExactDialog) {
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    ASSERT_TRUE(engine.Connect());
    CQZSIPAPICC* first = engine.Call(0);
    const std::string callId = engine.CallId();
    // Replaces names the dialog from the side of the one who receives it: to-tag is the engine's
    // own tag and from-tag that of the first far end.
    const std::string ourTag = engine.ToTag();
    const std::string theirTag = engine.FromTag();

    // Second far ends: a wrong to-tag and a Call-ID prefix give ordinary
    // calls; only the exact dialog is replaced.
    struct Variant {
        std::string value;
        bool replaces;
    };
    // The first value has a wrong tag, the second only the first six characters of the Call-ID
    // with both tags right. The third is exact but has its tags in the other order, which must
    // make no difference.
    const Variant variants[] = {
        {callId + ";to-tag=wrong;from-tag=" + theirTag, false},
        {callId.substr(0, 6) + ";to-tag=" + ourTag + ";from-tag=" + theirTag, false},
        {callId + ";from-tag=" + theirTag + ";to-tag=" + ourTag, true},
    };
    int n = 0;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.value);
        // Each variant calls from its own socket, so its replies do not mix with those to the
        // first far end.
        UdpProbe other;
        const std::string me = "127.0.0.1:" + std::to_string(other.Port());
        // Branch, From tag and Call-ID all contain n, so the engine takes each INVITE for a new
        // call and not for a repeat of the previous one.
        const std::string invite =
            "INVITE sip:chan@127.0.0.1:" + std::to_string(engine.SipPort()) + " SIP/2.0\r\n"
            "Via: SIP/2.0/UDP " + me + ";branch=z9hG4bK-rep" + std::to_string(n) + "\r\n"
            "From: <sip:other@" + me + ">;tag=o" + std::to_string(n) + "\r\n"
            "To: <sip:chan@127.0.0.1>\r\n"
            "Call-ID: rep" + std::to_string(n) + "@x\r\n"
            "CSeq: 1 INVITE\r\n"
            "Contact: <sip:other@" + me + ">\r\n"
            "Replaces: " + v.value + "\r\n"
            "Content-Length: 0\r\n\r\n";
        ++n;
        ASSERT_TRUE(other.SendTo(engine.SipPort(), invite.data(), invite.size()));
        // Auto-answer is on, so every variant is answered; only the exact one
        // ends the first call once its ACK comes.
        std::optional<Datagram> got;
        std::string text;
        // Passes over the provisional answers up to the 200. If none comes within the wait, got is
        // empty and the assertion below fails.
        while ((got = other.Receive(2000))) {
            text.assign(got->bytes.begin(), got->bytes.end());
            if (text.rfind("SIP/2.0 200", 0) == 0) break;
        }
        ASSERT_TRUE(got);
        SipReply answer{text};
        const std::string to = answer.Header("To");
        // The ACK to a 200 is a transaction of its own and so has a new branch. From, To and
        // Call-ID are copied from the 200, which brings in the tag the engine gave this call.
        const std::string ack =
            "ACK sip:chan@127.0.0.1:" + std::to_string(engine.SipPort()) + " SIP/2.0\r\n"
            "Via: SIP/2.0/UDP " + me + ";branch=z9hG4bK-repack" + std::to_string(n) + "\r\n"
            "From: " + answer.Header("From") + "\r\nTo: " + to + "\r\n"
            "Call-ID: " + answer.Header("Call-ID") + "\r\nCSeq: 1 ACK\r\n"
            "Content-Length: 0\r\n\r\n";
        ASSERT_TRUE(other.SendTo(engine.SipPort(), ack.data(), ack.size()));
        if (v.replaces) {
            // This BYE goes to the first far end, on the engine's own probe and not on other.
            EXPECT_TRUE(engine.NextRequest("BYE")) << "the replaced call ends";
        } else {
            // Watching for 300 ms shows that no BYE went out; the status shows that the first call
            // was also left connected inside the engine.
            EXPECT_FALSE(engine.NextRequest("BYE", 300));
            EXPECT_EQ(first->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
        }
        // Free the second channel for the next variant.
        CQZSIPAPICC* second = engine.Call(1);
        if (second->GetStatus() == QZAPI::QZ_CALL_CONNECTED) {
            second->Disconnect();
            // The BYE for the second call arrives on this variant's socket. It has to be answered
            // before the socket goes away at the end of the round, because the channel turns idle
            // only after that 200.
            got = other.Receive(2000);
            ASSERT_TRUE(got);
            const std::string ok200 =
                SipReply{std::string(got->bytes.begin(), got->bytes.end())}.OkText();
            other.SendTo(engine.SipPort(), ok200.data(), ok200.size());
            ASSERT_TRUE(WaitStatus(second, QZAPI::QZ_CALL_IDLE));
        }
    }
}

} // namespace
} // namespace qztest
