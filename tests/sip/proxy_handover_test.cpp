// Transfer of a call a channel was offered and has not answered: the
// channel hands the caller's INVITE to the built-in proxy, which routes it
// to the target as a session of its own, and the channel is free at once.
// The callee's answers, the caller's ACK, BYE and CANCEL then go through
// the proxy. A To host that no site serves, or no target, leaves the call
// offered for the host to answer or refuse.
#include <gtest/gtest.h>

#include "proxy_call_fixture.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;

class ProxyHandOver : public ProxyCallTest {
  protected:
    // A call to `uri` that the host gives to a channel: that channel's call
    // control once the caller heard it ring.
    CQZSIPAPICC* OfferedCall(const std::string& uri = "sip:2000@127.0.0.1") {
        engine.reports.SetRoutingAnswer("channel");
        if (!CallerSends(Invite(uri, "Max-Forwards: 70\r\n"))) return nullptr;
        std::optional<SipReply> got = caller.Next();
        while (got && got->Status() == 100) got = caller.Next();
        if (!got || got->Status() != 180) return nullptr;
        CQZSIPServer* server = engine.Server();
        for (int32_t n = 0; n < server->GetChannelCount(); ++n) {
            auto* channel = dynamic_cast<CQZSIPAPIChan*>(server->GetChannel(n));
            CQZSIPAPICC* call = channel != nullptr ? channel->GetSIPCallControl() : nullptr;
            if (call != nullptr && WaitUntil([&] {
                    return call->GetSIPState() == QZ_SIPCC_RINGING_SENT;
                }, std::chrono::milliseconds(200))) {
                return call;
            }
        }
        return nullptr;
    }

    std::string CalleeTarget() const { return "sip:2000@127.0.0.1:" + callee.Port(); }

    static bool IsFree(CQZSIPAPICC* call) {
        return call->GetStatus() == QZAPI::QZ_CALL_IDLE && call->GetSIPState() == QZ_SIPCC_NONE &&
               call->GetConnectionId() == 0;
    }
};

TEST_F(ProxyHandOver, TheCalleeAnswersTheCallerThroughTheProxyAndTheChannelIsFree) {
    CQZSIPAPICC* call = OfferedCall();
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(call->TransferCall(CalleeTarget().c_str(), -1), 1);
    EXPECT_TRUE(IsFree(call));
    EXPECT_EQ(Sessions(), 1u);

    const auto forwarded = callee.Next();
    ASSERT_TRUE(forwarded);
    ASSERT_TRUE(forwarded->IsRequest("INVITE")) << forwarded->text;
    EXPECT_EQ(forwarded->Header("Max-Forwards"), "69");

    ASSERT_TRUE(CalleeSends(CalleeAnswer(*forwarded, "200 OK")));
    std::optional<SipReply> ok = caller.Next();
    while (ok && ok->Status() == 100) ok = caller.Next();
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->Status(), 200) << ok->text;
    EXPECT_NE(ok->Header("To").find("tag=callee"), std::string::npos) << "the callee's dialog";
    ASSERT_TRUE(CallerSends(CallerInDialog("ACK", *ok, 1)));
    const auto ack = callee.Next();
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->IsRequest("ACK")) << ack->text;

    ASSERT_TRUE(CallerSends(CallerInDialog("BYE", *ok, 2)));
    const auto bye = callee.Next();
    ASSERT_TRUE(bye);
    ASSERT_TRUE(bye->IsRequest("BYE")) << bye->text;
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*bye, "200 OK")));
    const auto byeOk = caller.Next();
    ASSERT_TRUE(byeOk);
    EXPECT_EQ(byeOk->Status(), 200);
    EXPECT_TRUE(IsFree(call)) << "the channel took no part";
    // The host gave the call to a channel without a session; the session
    // the hand-over made is the one that ends.
    EXPECT_TRUE(WaitUntil([&] { return !engine.reports.CallEnds().empty(); },
                          std::chrono::seconds(2)));
    EXPECT_EQ(engine.reports.CallEnds(), (std::vector<std::string>{"0 Success"}));
}

TEST_F(ProxyHandOver, TheCallersCancelReachesTheCalleeNotTheChannel) {
    CQZSIPAPICC* call = OfferedCall();
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(call->TransferCall(CalleeTarget().c_str(), -1), 1);
    const auto forwarded = callee.Next();
    ASSERT_TRUE(forwarded);
    ASSERT_TRUE(forwarded->IsRequest("INVITE"));
    ASSERT_TRUE(CalleeSends(CalleeAnswer(*forwarded, "180 Ringing")));
    std::optional<SipReply> ringing = caller.Next();
    while (ringing && ringing->Status() == 100) ringing = caller.Next();
    ASSERT_TRUE(ringing);
    ASSERT_EQ(ringing->Status(), 180);

    std::string cancel = Invite("sip:2000@127.0.0.1", "Max-Forwards: 70\r\n");
    cancel.replace(0, 6, "CANCEL");
    cancel.replace(cancel.find("CSeq: 1 INVITE"), 14, "CSeq: 1 CANCEL");
    ASSERT_TRUE(CallerSends(cancel));
    const auto relayed = callee.Next();
    ASSERT_TRUE(relayed);
    EXPECT_TRUE(relayed->IsRequest("CANCEL")) << relayed->text;
    EXPECT_TRUE(IsFree(call));
}

TEST_F(ProxyHandOver, ARoutingInstructionGoesAsTheHostWroteIt) {
    CQZSIPAPICC* call = OfferedCall();
    ASSERT_NE(call, nullptr);
    const std::string instruction =
        "To<sip:2000@127.0.0.1>|DestIP<127.0.0.1>|DestPort<" + callee.Port() + ">";
    ASSERT_EQ(call->TransferCall(instruction.c_str(), -1), 1);
    const auto forwarded = callee.Next();
    ASSERT_TRUE(forwarded) << "the INVITE reached the instruction's address";
    EXPECT_TRUE(forwarded->IsRequest("INVITE")) << forwarded->text;
    EXPECT_TRUE(IsFree(call));
}

TEST_F(ProxyHandOver, WithoutASiteForTheToHostOrATargetTheCallStaysOffered) {
    CQZSIPAPICC* call = OfferedCall("sip:2000@nowhere.test");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->TransferCall(CalleeTarget().c_str(), -1), 0);
    EXPECT_EQ(call->TransferCall("", -1), 0);
    EXPECT_FALSE(callee.sip.Receive(300)) << "nothing was routed";
    EXPECT_FALSE(caller.sip.Receive(0)) << "nor answered";
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_OFFERED);
    EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_RINGING_SENT);
    // The host can still refuse it.
    ASSERT_EQ(call->Disconnect(), 1);
    const auto refused = caller.Next();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Status(), 486) << refused->text;
}

TEST_F(ProxyHandOver, AnEmptyTargetLeavesACallToASiteOffered) {
    CQZSIPAPICC* call = OfferedCall();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->TransferCall("", -1), 0);
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_OFFERED);
    EXPECT_FALSE(callee.sip.Receive(300));
    EXPECT_EQ(Sessions(), 0u);
}

} // namespace
} // namespace qztest
