// Transfer by us on a running engine: the REFER with a plain Refer-To and a
// Referred-By, the peer's NOTIFYs answered, a reached target ending our
// call with a BYE and a failed or refused transfer leaving it up; an
// attended transfer names the other call's dialog in Replaces, and ends
// that call when the peer's NOTIFY runs out.
#include <gtest/gtest.h>

#include "incoming_engine.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/refer_to.h"
#include "support/LoopbackPeer.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using Settings = std::vector<std::pair<std::string, std::string>>;

std::string Reply(const SipReply& request, int status, const std::string& reason) {
    std::string text = request.OkText();
    text.replace(0, text.find("\r\n"), "SIP/2.0 " + std::to_string(status) + " " + reason);
    return text;
}

std::string NotifyText(IncomingEngine& engine, int cseq, const std::string& event,
                       const std::string& state, const std::string& sipfrag) {
    return engine.InDialog("NOTIFY", cseq,
                           "Event: " + event + "\r\nSubscription-State: " + state +
                               "\r\nContent-Type: message/sipfrag;version=2.0\r\n",
                           sipfrag + "\r\n");
}

class TransferSent : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(engine.Connect());
        call = engine.Call(0);
    }
    std::optional<SipReply> Transfer(const char* target) {
        if (call->TransferCall(target, -1) != 1) return std::nullopt;
        return engine.NextRequest("REFER");
    }

    IncomingEngine engine{Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}}};
    CQZSIPAPICC* call = nullptr;
};

TEST_F(TransferSent, TheReferToIsThePlainTargetWhateverFormTheHostGave) {
    for (const char* target :
         {"sip:carol@127.0.0.1:5064", "carol@127.0.0.1:5064", "<sip:carol@127.0.0.1:5064>"}) {
        SCOPED_TRACE(target);
        const auto refer = Transfer(target);
        ASSERT_TRUE(refer);
        EXPECT_EQ(refer->Header("Refer-To"), "<sip:carol@127.0.0.1:5064>");
        EXPECT_NE(refer->Header("Referred-By").find("<sip:"), std::string::npos)
            << refer->Header("Referred-By");
        EXPECT_EQ(refer->Header("Call-ID"), engine.CallId());
        EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_REFER_SENT);
        // Refused by the peer: the call goes on and may transfer again.
        ASSERT_TRUE(engine.Send(Reply(*refer, 603, "Decline")));
        EXPECT_TRUE(WaitUntil([&] { return call->GetSIPState() == QZ_SIPCC_CONNECTED; }));
        EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
    }
    EXPECT_EQ(call->TransferCall("1234", -1), 0) << "no host";
    EXPECT_FALSE(engine.NextRequest("REFER", 300));
}

struct NotifyOutcome {
    const char* sipfrag;
    bool ends;  // the transfer got through: our call ends with a BYE
};

TEST(TransferNotify, TheFinalNotifyDecidesWhetherOurCallEnds) {
    const NotifyOutcome outcomes[] = {{"SIP/2.0 200 OK", true}, {"SIP/2.0 486 Busy Here", false}};
    for (const NotifyOutcome& o : outcomes) {
        SCOPED_TRACE(o.sipfrag);
        IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
        ASSERT_TRUE(engine.Connect());
        CQZSIPAPICC* call = engine.Call(0);
        ASSERT_EQ(call->TransferCall("sip:carol@127.0.0.1:5064", -1), 1);
        const auto refer = engine.NextRequest("REFER");
        ASSERT_TRUE(refer);
        ASSERT_TRUE(engine.Send(Reply(*refer, 202, "Accepted")));
        ASSERT_TRUE(engine.Send(NotifyText(engine, 2, "refer", "active;expires=60",
                                           "SIP/2.0 100 Trying")));
        ASSERT_TRUE(engine.NextStatus(200));
        EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_REFER_SENT);
        // Another package in the dialog is no report of ours.
        ASSERT_TRUE(engine.Send(NotifyText(engine, 3, "presence", "active", "SIP/2.0 200 OK")));
        ASSERT_TRUE(engine.NextStatus(488));
        EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_REFER_SENT);

        ASSERT_TRUE(engine.Send(
            NotifyText(engine, 4, "refer", "terminated;reason=noresource", o.sipfrag)));
        ASSERT_TRUE(engine.NextStatus(200));
        const auto bye = engine.NextRequest("BYE", o.ends ? 2000 : 300);
        EXPECT_EQ(bool(bye), o.ends);
        if (o.ends) continue;
        EXPECT_TRUE(WaitUntil([&] { return call->GetSIPState() == QZ_SIPCC_CONNECTED; }));
        EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
        call->Disconnect();
        EXPECT_TRUE(engine.NextRequest("BYE"));
    }
}

// A second call from the far end on channel 1, connected; false when it
// did not come up. The dialog's Call-ID, our tag and the far end's tag.
struct SecondCall {
    std::string callId = "second-call@127.0.0.1";
    std::string peerTag = "peer2";
    std::string ourTag;
};

bool ConnectSecond(IncomingEngine& engine, SecondCall& second) {
    std::string invite = engine.Invite("0");
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = invite.find(from);
        if (at != std::string::npos) invite.replace(at, from.size(), to);
    };
    replace(engine.CallId(), second.callId);
    replace("tag=" + engine.FromTag(), "tag=" + second.peerTag);
    replace(";tag=" + engine.ToTag(), "");
    if (!engine.Send(invite)) return false;
    std::optional<SipReply> ok;
    while ((ok = engine.NextStatus(200)) && ok->Header("Call-ID") != second.callId) {
    }
    if (!ok) return false;
    const std::string to = ok->Header("To");
    second.ourTag = to.substr(to.find(";tag=") + 5);
    std::string ack = ok->OkText();
    ack.replace(0, ack.find("\r\n"), "ACK sip:chan@127.0.0.1:" +
                                          std::to_string(engine.SipPort()) + " SIP/2.0");
    const size_t cseq = ack.find("CSeq: 1 INVITE");
    if (cseq != std::string::npos) ack.replace(cseq, 14, "CSeq: 1 ACK");
    return engine.Send(ack) && WaitUntil([&] {
               return engine.Call(1)->GetStatus() == QZAPI::QZ_CALL_CONNECTED;
           });
}

TEST_F(TransferSent, AnAttendedTransferNamesTheOtherCallAndItsTimerEndsThatCall) {
    SecondCall second;
    ASSERT_TRUE(ConnectSecond(engine, second));
    ASSERT_EQ(call->TransferCall("sip:carol@127.0.0.1:5064", 1), 1);
    const auto refer = engine.NextRequest("REFER");
    ASSERT_TRUE(refer);
    EXPECT_EQ(refer->Header("Call-ID"), engine.CallId());
    // The peer of the other call finds its own dialog: to-tag its tag,
    // from-tag ours (RFC 3891 section 3).
    ReferToTarget referTo;
    ASSERT_EQ(ReadReferTo(refer->Header("Refer-To"), referTo), ReferToVerdict::kAccepted)
        << refer->Header("Refer-To");
    EXPECT_EQ(referTo.target, "<sip:carol@127.0.0.1:5064>");
    EXPECT_EQ(referTo.replaces.callId, second.callId);
    EXPECT_EQ(referTo.replaces.toTag, second.peerTag);
    EXPECT_EQ(referTo.replaces.fromTag, second.ourTag);

    // Trying, with a second to run: the other call is ended when it runs
    // out, ours stays.
    ASSERT_TRUE(engine.Send(Reply(*refer, 202, "Accepted")));
    ASSERT_TRUE(engine.Send(NotifyText(engine, 2, "refer", "active;expires=1", "SIP/2.0 100 Trying")));
    ASSERT_TRUE(engine.NextStatus(200));
    std::optional<SipReply> bye;
    while ((bye = engine.NextRequest("BYE", 3000)) && bye->Header("Call-ID") != second.callId) {
    }
    ASSERT_TRUE(bye) << "the other call is ended";
    EXPECT_TRUE(WaitUntil([&] { return call->GetSIPState() == QZ_SIPCC_CONNECTED; }));
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
}

} // namespace
} // namespace qztest
