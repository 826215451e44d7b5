// The peer's re-INVITE in a connected call on a running engine: the 200
// answers with the direction the offer asks of us, the SIP state follows
// hold and retrieve through the ACK, a re-INVITE without SDP gets our
// offer, and an offer we cannot use is refused with the call left as it
// was.
#include <gtest/gtest.h>

#include "incoming_engine.h"
#include "sip/CQZSIPAPICC.h"
#include "support/LoopbackPeer.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using Settings = std::vector<std::pair<std::string, std::string>>;

std::optional<SipReply> FinalOf(IncomingEngine& engine) {
    std::optional<SipReply> reply;
    while ((reply = engine.Next()) && reply->Status() < 200) {
    }
    return reply;
}

bool Has(const SipReply& reply, const std::string& text) {
    return reply.text.find(text) != std::string::npos;
}

struct ReInviteStep {
    const char* offered;   // direction line of the offer, "" for sendrecv
    const char* answered;  // direction line of our answer
    int32_t afterOk;       // SIP state once the 200 left
    int32_t afterAck;      // SIP state once the ACK came
};

TEST(ReInviteAnswer, HoldAndRetrieveByThePeerInBothForms) {
    const ReInviteStep steps[] = {
        {"a=sendonly", "a=recvonly", QZ_SIPCC_HOLD_RECEIVED, QZ_SIPCC_REMOTE_HELD},
        {"", "a=sendrecv", QZ_SIPCC_UNHOLD_RECEIVED, QZ_SIPCC_CONNECTED},
        {"a=inactive", "a=inactive", QZ_SIPCC_HOLD_RECEIVED, QZ_SIPCC_REMOTE_HELD},
        {"a=recvonly", "a=sendonly", QZ_SIPCC_HOLD_RECEIVED, QZ_SIPCC_REMOTE_HELD},
        {"a=sendrecv", "a=sendrecv", QZ_SIPCC_UNHOLD_RECEIVED, QZ_SIPCC_CONNECTED},
        {"", "a=sendrecv", QZ_SIPCC_REINVITE_RECEIVED, QZ_SIPCC_CONNECTED},  // a refresh
    };
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    ASSERT_TRUE(engine.Connect());
    CQZSIPAPICC* call = engine.Call(0);
    ASSERT_TRUE(WaitUntil([&] { return call->IsRTPSessionStarted() == 1; }));
    int cseq = 2;
    for (const ReInviteStep& s : steps) {
        SCOPED_TRACE(std::string("offer ") + s.offered);
        std::string body = engine.Sdp("0");
        if (*s.offered != '\0') body += std::string(s.offered) + "\r\n";
        ASSERT_TRUE(engine.Send(engine.InDialog("INVITE", cseq, "", body)));
        const auto ok = FinalOf(engine);
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->Status(), 200) << ok->StartLine();
        EXPECT_TRUE(Has(*ok, std::string(s.answered) + "\r\n")) << ok->text;
        EXPECT_TRUE(WaitUntil([&] { return call->GetSIPState() == s.afterOk; }));
        ASSERT_TRUE(engine.Send(engine.Ack(cseq)));
        EXPECT_TRUE(WaitUntil([&] { return call->GetSIPState() == s.afterAck; }));
        EXPECT_EQ(call->IsRTPSessionStarted(), 1) << "a change of direction keeps the session";
        ++cseq;
    }
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
}

TEST(ReInviteAnswer, WithoutSDPTheOkCarriesOurOfferAndTheAckTheAnswer) {
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    ASSERT_TRUE(engine.Connect());
    CQZSIPAPICC* call = engine.Call(0);
    ASSERT_TRUE(engine.Send(engine.InDialog("INVITE", 2)));
    const auto ok = FinalOf(engine);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->Status(), 200);
    EXPECT_TRUE(Has(*ok, "m=audio ")) << ok->text;
    EXPECT_TRUE(WaitUntil([&] { return call->GetSIPState() == QZ_SIPCC_REINVITE_RECEIVED; }));
    ASSERT_TRUE(engine.Send(engine.Ack(2, engine.Sdp("0") + "a=sendonly\r\n")));
    EXPECT_TRUE(WaitUntil([&] { return call->GetSIPState() == QZ_SIPCC_CONNECTED; }));
}

TEST(ReInviteAnswer, AnUnusableOfferIsRefusedAndTheSessionStands) {
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    ASSERT_TRUE(engine.Connect());
    CQZSIPAPICC* call = engine.Call(0);
    const auto before = call->GetRemoteAddr();
    const int32_t codec = call->GetAudioCodec();
    std::string body = engine.Sdp("99");
    const std::string port = std::to_string(before.rtp_port);
    ASSERT_TRUE(engine.Send(engine.InDialog("INVITE", 2, "", body)));
    const auto refused = FinalOf(engine);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Status(), 488);
    engine.Send(engine.Ack(2));
    EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_CONNECTED);
    EXPECT_EQ(call->GetAudioCodec(), codec);
    EXPECT_EQ(call->GetRemoteAddr().rtp_address, before.rtp_address);
    EXPECT_EQ(call->GetRemoteAddr().rtp_port, before.rtp_port);
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
}

} // namespace
} // namespace qztest
