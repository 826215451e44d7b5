// A REFER from the peer of a connected call on a running engine: accepted
// with 202 and the NOTIFY sipfrag sequence, the referred call placed with
// our identity (on the same channel after the referrer's BYE, or at once on
// another channel with the Replaces), and every refusal answered with the
// call left up; a chain of referrals stops after five hops.
#include <gtest/gtest.h>

#include "incoming_engine.h"
#include "sip/CQZSIPAPICC.h"
#include "support/LoopbackPeer.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using Settings = std::vector<std::pair<std::string, std::string>>;

// Plays both far ends of a transfer: the engine's own test socket is the referrer and the carol
// probe is the target. In the fixture, Start connects a call, Refer sends the REFER inside it and
// Notify takes and answers the progress reports, while TargetRequest and TargetSends act for the
// target in the new call. Without Replaces the target is called only after the referrer's BYE;
// with it the call goes out on channel 1 while the first stays up. The refusal test needs no
// target traffic and builds its own engine for each row.
bool Has(const SipReply& message, const std::string& text) {
    return message.text.find(text) != std::string::npos;
}

std::string Carol(const UdpProbe& carol) {
    return "sip:carol@127.0.0.1:" + std::to_string(carol.Port());
}

// A URI in angle brackets, with a URI header part when given.
std::string Bracketed(const std::string& uri, const std::string& headers = "") {
    // The header part has to stay inside the brackets, because outside them it would no longer
    // belong to the URI.
    std::string text(1, '<');
    text.append(uri).append(headers).append(1, '>');
    return text;
}

// The target's final answer to the referred INVITE, with a tag, our
// Contact and, for a 200, an SDP answer.
std::string TargetAnswer(const SipReply& invite, int status, const std::string& reason,
                         const UdpProbe& carol, const std::string& sdp) {
    // The To tag is fixed as carol. TargetSends puts the same tag in its From, and the two must
    // agree for its requests to fall into this dialog.
    std::string text = "SIP/2.0 " + std::to_string(status) + " " + reason +
                       "\r\nVia: " + invite.Header("Via") + "\r\nFrom: " + invite.Header("From") +
                       "\r\nTo: " + invite.Header("To") + ";tag=carol\r\nCall-ID: " +
                       invite.Header("Call-ID") + "\r\nCSeq: " + invite.Header("CSeq") +
                       "\r\nContact: <" + Carol(carol) + ">\r\n";
    if (sdp.empty()) return text + "Content-Length: 0\r\n\r\n";
    return text + "Content-Type: application/sdp\r\nContent-Length: " +
           std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

// Holds one engine with a connected call and the probe that stands for the target. Start must run
// before the other helpers, since they use the engine it creates.
class ReferReceived : public ::testing::Test {
  protected:
    void Start(const Settings& extra = {}) {
        Settings settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}};
        // The extra settings follow the automatic answer, which Connect relies on to get the call
        // up.
        settings.insert(settings.end(), extra.begin(), extra.end());
        engine = std::make_unique<IncomingEngine>(settings);
        ASSERT_TRUE(engine->Connect());
        call = engine->Call(0);
    }
    bool Refer(const std::string& referTo) {
        // The REFER takes CSeq 2, which leaves 3 for the BYE the tests send next in this dialog.
        return engine->Send(engine->InDialog(
            "REFER", 2,
            "Refer-To: " + referTo + "\r\nReferred-By: <sip:peer@127.0.0.1:" +
                std::to_string(engine->sip.Port()) + ">\r\n"));
    }
    // The next NOTIFY, answered 200.
    std::optional<SipReply> Notify() {
        // The reply is sent here because the engine waits for it before going on; the result is
        // empty if no NOTIFY came.
        auto notify = engine->NextRequest("NOTIFY");
        if (notify) engine->Send(notify->OkText());
        return notify;
    }
    // The next request of the method (or, with an empty method, the next
    // response) the target got.
    std::optional<SipReply> TargetRequest(const std::string& method, int timeoutMs = 3000) {
        // The deadline covers the whole search, not each packet. Messages that do not match are
        // dropped and cannot be found by a later call, so the tests must ask in the order they
        // expect things to arrive.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            const auto got = carol.Receive(50);
            if (!got) continue;
            SipReply reply{std::string(got->bytes.begin(), got->bytes.end())};
            // Status is 0 for a request, which is how a response is told apart when no method is
            // given.
            if (method.empty() ? reply.Status() != 0 : reply.IsRequest(method)) return reply;
        }
        return std::nullopt;
    }
    // A request of the target in the dialog the engine's INVITE opened.
    bool TargetSends(const SipReply& invite, const std::string& method, int cseq,
                     const std::string& extra = "") {
        std::string contact = invite.Header("Contact");
        // Cuts the URI out of the brackets and drops any parameters after them: in <sip:a@h> the
        // closing bracket is at 8, so seven characters from position 1 give sip:a@h. The Contact
        // must begin with a bracket.
        contact = contact.substr(1, contact.find('>') - 1);
        const std::string me = "127.0.0.1:" + std::to_string(carol.Port());
        // The target was the called side, so the INVITE's To becomes its From and the INVITE's
        // From its To. Each request gets a new branch, as a repeated one would look like a
        // retransmission.
        return carol.SendTo(engine->SipPort(),
                            method + " " + contact + " SIP/2.0\r\nVia: SIP/2.0/UDP " + me +
                                ";branch=z9hG4bK-carol" + std::to_string(++branch) +
                                "\r\nFrom: " + invite.Header("To") + ";tag=carol\r\nTo: " +
                                invite.Header("From") + "\r\nCall-ID: " + invite.Header("Call-ID") +
                                "\r\nCSeq: " + std::to_string(cseq) + " " + method +
                                "\r\nContact: <sip:carol@" + me + ">\r\nMax-Forwards: 70\r\n" +
                                extra + "Content-Length: 0\r\n\r\n");
    }

    // Declared before the engine and so destroyed after it, which keeps the target's socket open
    // while the engine shuts down.
    UdpProbe carol;
    std::unique_ptr<IncomingEngine> engine;
    // Points into the engine, which owns the channel, and is valid only until that engine is reset
    // or replaced.
    CQZSIPAPICC* call = nullptr;
    int branch = 0;
};

TEST_F(ReferReceived, ABlindReferIsNotifiedAtOnceAndPlacedAfterTheReferrersBye) {
    Start();
    ASSERT_TRUE(Refer(Bracketed(Carol(carol))));
    const auto accepted = engine->NextStatus(202);
    ASSERT_TRUE(accepted);
    const auto trying = Notify();
    ASSERT_TRUE(trying);
    EXPECT_EQ(trying->Header("Event"), "refer");
    EXPECT_EQ(trying->Header("Subscription-State"), "active;expires=60");
    EXPECT_TRUE(Has(*trying, "Content-Type: message/sipfrag")) << trying->text;
    // The blank line in the search text ties the match to the start of the body.
    EXPECT_TRUE(Has(*trying, "\r\n\r\nSIP/2.0 100 Trying")) << trying->text;
    EXPECT_EQ(trying->Header("Call-ID"), engine->CallId());
    // This final 200 comes before the target has been dialled, so in a blind transfer it tells the
    // referrer that it may hang up, not how the new call went.
    const auto done = Notify();
    ASSERT_TRUE(done);
    EXPECT_TRUE(Has(*done, "terminated")) << done->text;
    EXPECT_TRUE(Has(*done, "\r\n\r\nSIP/2.0 200 OK")) << done->text;
    EXPECT_TRUE(WaitUntil([&] { return call->GetSIPState() == QZ_SIPCC_NOTIFY_OK; }));
    // This must be checked before the BYE, since the BYE is what starts the new call.
    EXPECT_FALSE(TargetRequest("INVITE", 300)) << "nothing is dialled while the call is up";

    ASSERT_TRUE(engine->Send(engine->InDialog("BYE", 3)));
    ASSERT_TRUE(engine->NextStatus(200));
    const auto invite = TargetRequest("INVITE");
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->StartLine(), "INVITE " + Carol(carol) + " SIP/2.0");
    EXPECT_TRUE(Has(*invite, "sip:chan@127.0.0.1:" + std::to_string(engine->SipPort())))
        << "the referred call comes from the REFER's To: " << invite->Header("From");
    EXPECT_EQ(invite->Header("Replaces"), "");
}

TEST_F(ReferReceived, ANamedTargetIsLookedUpWithoutLocksAndStillPlaced) {
    Start();
    // The name forces a look-up but still leads to the local probe, and the INVITE must carry the
    // name rather than the address.
    const std::string target = "sip:carol@localhost:" + std::to_string(carol.Port());
    ASSERT_TRUE(Refer(Bracketed(target)));
    ASSERT_TRUE(engine->NextStatus(202));
    ASSERT_TRUE(Notify());
    ASSERT_TRUE(Notify());
    ASSERT_TRUE(engine->Send(engine->InDialog("BYE", 3)));
    ASSERT_TRUE(engine->NextStatus(200));
    const auto invite = TargetRequest("INVITE");
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->StartLine(), "INVITE " + target + " SIP/2.0");
}

TEST_F(ReferReceived, WithReferAddressOffTheReferIsNotifiedButNothingIsDialled) {
    // The setting stops only the dialling: the REFER still gets its 202 and both NOTIFYs, and
    // after the BYE the channel simply becomes idle.
    Start({{"qzsrv.sip.set.refer.addr", "0"}});
    ASSERT_TRUE(Refer(Bracketed(Carol(carol))));
    ASSERT_TRUE(engine->NextStatus(202));
    ASSERT_TRUE(Notify());
    ASSERT_TRUE(Notify());
    ASSERT_TRUE(engine->Send(engine->InDialog("BYE", 3)));
    ASSERT_TRUE(engine->NextStatus(200));
    EXPECT_FALSE(TargetRequest("INVITE", 500));
    EXPECT_TRUE(WaitUntil([&] { return call->GetStatus() == QZAPI::QZ_CALL_IDLE; }));
}

TEST_F(ReferReceived, AChainOfReferralsStopsAfterFiveHops) {
    Start();
    ASSERT_TRUE(Refer(Bracketed(Carol(carol))));
    ASSERT_TRUE(engine->NextStatus(202));
    ASSERT_TRUE(Notify());
    ASSERT_TRUE(Notify());
    ASSERT_TRUE(engine->Send(engine->InDialog("BYE", 3)));
    // Each referred call reaches the target, which refers it to itself again.
    for (int hop = 2; hop <= 6; ++hop) {
        SCOPED_TRACE("referral " + std::to_string(hop));
        const auto invite = TargetRequest("INVITE");
        ASSERT_TRUE(invite);
        // The referred call must be connected before the target can send a REFER inside it.
        ASSERT_TRUE(carol.SendTo(engine->SipPort(),
                                 TargetAnswer(*invite, 200, "OK", carol, engine->Sdp("0"))));
        ASSERT_TRUE(TargetRequest("ACK"));
        // Each referred INVITE opens a new dialog, so the target's own CSeq starts at 1 again and
        // its BYE takes 2.
        ASSERT_TRUE(TargetSends(*invite, "REFER", 1, "Refer-To: <" + Carol(carol) + ">\r\n"));
        const auto answer = TargetRequest("");
        ASSERT_TRUE(answer);
        // The refusal leaves the last call connected and starts no NOTIFY, so there is no further
        // round.
        if (hop == 6) {
            EXPECT_EQ(answer->Status(), 403) << answer->StartLine();
            EXPECT_FALSE(TargetRequest("NOTIFY", 300));
            EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_CONNECTED);
            break;
        }
        ASSERT_EQ(answer->Status(), 202) << answer->StartLine();
        // The same pair as in a blind transfer, the 100 and then the final 200; both need an
        // answer.
        for (int i = 0; i < 2; ++i) {
            const auto notify = TargetRequest("NOTIFY");
            ASSERT_TRUE(notify);
            ASSERT_TRUE(carol.SendTo(engine->SipPort(), notify->OkText()));
        }
        // This BYE releases the next INVITE, which the top of the loop collects. The response to
        // the BYE is passed over there if it comes first.
        ASSERT_TRUE(TargetSends(*invite, "BYE", 2));
    }
}

// One REFER that must fail; autoTransfer is the value of the transfer setting for that row.
struct Refusal {
    const char* name;
    const char* autoTransfer;
    std::string referTo;
    int status;
};

TEST(ReferRefused, ARefusedReferIsAnsweredAndTheCallStaysUp) {
    // With transfers off the answer is 488, a target without a host gets 403, and the malformed
    // ones get 400. Decoded, the fifth Replaces is abc;to-tag=1 with no from-tag, and the sixth
    // has a to-tag of 1|2, which contains the separator.
    const Refusal cases[] = {
        {"transfer off", "0", "<sip:carol@127.0.0.1:5064>", 488},
        {"no host", "1", "<sip:1234>", 403},
        {"not sip", "1", "<tel:+15551234>", 400},
        {"field separator", "1", "<sip:carol|x@127.0.0.1:5064>", 400},
        {"half a dialog", "1", "<sip:carol@127.0.0.1:5064?Replaces=abc%3Bto-tag%3D1>", 400},
        {"bad tag", "1", "<sip:carol@127.0.0.1:5064?Replaces=abc%3Bto-tag%3D1%7C2%3Bfrom-tag%3D3>",
         400},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"},
                                       {"qzsrv.sip.callcontrol.auto.transfercall", c.autoTransfer}});
        ASSERT_TRUE(engine.Connect());
        CQZSIPAPICC* call = engine.Call(0);
        ASSERT_TRUE(engine.Send(engine.InDialog("REFER", 2, "Refer-To: " + c.referTo + "\r\n")));
        // Takes whatever comes first, so a wrong status is reported as such instead of as a
        // timeout.
        const auto answer = engine.Next();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Status(), c.status) << answer->StartLine();
        EXPECT_FALSE(engine.NextRequest("NOTIFY", 300));
        EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_CONNECTED);
        EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
        // No target may be left behind, or a later BYE could still place the refused transfer.
        EXPECT_TRUE(call->GetTransferTarget().empty());
    }
}

// The first two fields are what the target answers, the last is what the final NOTIFY must then
// report.
struct ReplacedOutcome {
    int status;
    const char* reason;
    const char* sipfrag;
};

TEST_F(ReferReceived, AReferWithReplacesIsPlacedAtOnceOnAnotherChannelAndReportsItsOutcome) {
    const ReplacedOutcome outcomes[] = {
        {200, "OK", "SIP/2.0 200 OK"},
        {486, "Busy Here", "SIP/2.0 486 Busy Here"},
    };
    for (const ReplacedOutcome& o : outcomes) {
        SCOPED_TRACE(o.sipfrag);
        Start();
        // The Replaces value is percent-encoded inside the URI and must come out decoded in the
        // INVITE: %40 is the at sign, %3B the semicolon and %3D the equals sign.
        ASSERT_TRUE(
            Refer(Bracketed(Carol(carol), "?Replaces=abc%40h%3Bto-tag%3D11%3Bfrom-tag%3D22")));
        ASSERT_TRUE(engine->NextStatus(202));
        const auto trying = Notify();
        ASSERT_TRUE(trying);
        EXPECT_TRUE(Has(*trying, "SIP/2.0 100 Trying"));
        const auto invite = TargetRequest("INVITE");
        ASSERT_TRUE(invite);
        EXPECT_EQ(invite->Header("Replaces"), "abc@h;to-tag=11;from-tag=22");
        EXPECT_EQ(invite->Header("Supported"), "replaces");
        EXPECT_NE(invite->Header("Referred-By"), "");
        CQZSIPAPICC* other = engine->Call(1);
        // Channel 1 leaving its empty state shows that the new call did not take over the
        // referrer's channel.
        EXPECT_TRUE(WaitUntil([&] { return other->GetSIPState() != QZ_SIPCC_NONE; }));
        EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED) << "the old call stays up";

        // Only the 200 carries SDP; an empty string makes TargetAnswer write a zero
        // Content-Length.
        const std::string sdp = o.status == 200 ? engine->Sdp("0") : std::string();
        ASSERT_TRUE(carol.SendTo(engine->SipPort(), TargetAnswer(*invite, o.status, o.reason,
                                                                 carol, sdp)));
        EXPECT_TRUE(TargetRequest("ACK"));
        // Here the final NOTIFY waits for the target's answer and repeats its status, so a 486
        // reaches the referrer as 486.
        const auto done = Notify();
        ASSERT_TRUE(done);
        EXPECT_TRUE(Has(*done, "terminated")) << done->text;
        EXPECT_TRUE(Has(*done, "\r\n\r\n" + std::string(o.sipfrag))) << done->text;
        EXPECT_FALSE(engine->NextRequest("NOTIFY", 300)) << "one final NOTIFY";
        // The first call returns to its connected state whether the new one succeeded or failed,
        // as the referrer has sent no BYE.
        EXPECT_TRUE(WaitUntil([&] { return call->GetSIPState() == QZ_SIPCC_CONNECTED; }));
        if (o.status == 200) {
            EXPECT_EQ(other->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
            other->Disconnect();
            const auto bye = TargetRequest("BYE");
            ASSERT_TRUE(bye);
            EXPECT_EQ(bye->Header("Replaces"), "") << "only the INVITE replaces";
        }
        // Start builds the new engine before the assignment would destroy the old one, so the old
        // one is ended here first. The pointers call and other are invalid from this point until
        // they are set again.
        engine.reset();
    }
}

} // namespace
} // namespace qztest
