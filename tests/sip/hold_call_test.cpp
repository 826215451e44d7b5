// Hold and retrieve by us on a running engine: the re-INVITE offers
// sendonly, then sendrecv; the peer's 200 moves the call to held and back,
// a refusal is ACKed and leaves the call as it was, and hold is refused in
// states where no re-INVITE may go out.
#include <gtest/gtest.h>

#include "incoming_engine.h"
#include "sip/CQZSIPAPICC.h"
#include "support/LoopbackPeer.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using Settings = std::vector<std::pair<std::string, std::string>>;

// A final answer to the engine's request, with an SDP answer when given.
std::string AnswerTo(const SipReply& request, int status, const std::string& reason,
                     const std::string& sdp) {
    std::string text = request.OkText();
    text.replace(0, text.find("\r\n"), "SIP/2.0 " + std::to_string(status) + " " + reason);
    const std::string tail = "Content-Length: 0\r\n\r\n";
    if (!sdp.empty()) {
        text.replace(text.size() - tail.size(), tail.size(),
                     "Content-Type: application/sdp\r\nContent-Length: " +
                         std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    }
    return text;
}

bool Has(const SipReply& message, const std::string& text) {
    return message.text.find(text) != std::string::npos;
}

class HoldCall : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(engine.Connect());
        call = engine.Call(0);
        ASSERT_NE(call, nullptr);
    }
    // Sends Hold and returns the re-INVITE it produced.
    std::optional<SipReply> Hold() {
        if (call->HoldCall() != 1) return std::nullopt;
        return engine.NextRequest("INVITE");
    }
    bool WaitState(int32_t state) {
        return WaitUntil([&] { return call->GetSIPState() == state; });
    }

    IncomingEngine engine{Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}}};
    CQZSIPAPICC* call = nullptr;
};

TEST_F(HoldCall, HoldThenRetrieveMovesTheCallThroughTheStates) {
    const auto hold = Hold();
    ASSERT_TRUE(hold);
    EXPECT_TRUE(Has(*hold, "a=sendonly\r\n")) << hold->text;
    EXPECT_EQ(hold->Header("Call-ID"), engine.CallId());
    EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_HOLD_SENT);
    EXPECT_EQ(call->HoldCall(), 0) << "no second re-INVITE before the answer";

    ASSERT_TRUE(engine.Send(AnswerTo(*hold, 200, "OK", engine.Sdp("0") + "a=recvonly\r\n")));
    EXPECT_TRUE(engine.NextRequest("ACK"));
    EXPECT_TRUE(WaitState(QZ_SIPCC_HELD));
    EXPECT_EQ(call->GetAudioDirection(), QZ_SDP_SENDONLY);

    const auto unhold = Hold();
    ASSERT_TRUE(unhold);
    EXPECT_TRUE(Has(*unhold, "a=sendrecv\r\n")) << unhold->text;
    EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_UNHOLD_SENT);
    ASSERT_TRUE(engine.Send(AnswerTo(*unhold, 200, "OK", engine.Sdp("0"))));
    EXPECT_TRUE(engine.NextRequest("ACK"));
    EXPECT_TRUE(WaitState(QZ_SIPCC_CONNECTED));
    EXPECT_EQ(call->GetAudioDirection(), QZ_SDP_SENDRECV);
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
}

TEST_F(HoldCall, ARefusedRetrieveIsAckedAndTheCallStaysHeld) {
    const auto hold = Hold();
    ASSERT_TRUE(hold);
    ASSERT_TRUE(engine.Send(AnswerTo(*hold, 200, "OK", engine.Sdp("0") + "a=recvonly\r\n")));
    ASSERT_TRUE(engine.NextRequest("ACK"));
    ASSERT_TRUE(WaitState(QZ_SIPCC_HELD));

    const auto unhold = Hold();
    ASSERT_TRUE(unhold);
    ASSERT_TRUE(engine.Send(AnswerTo(*unhold, 488, "Not Acceptable Here", "")));
    EXPECT_TRUE(engine.NextRequest("ACK"));
    EXPECT_TRUE(WaitState(QZ_SIPCC_HELD));
    EXPECT_TRUE(Hold()) << "a held call may try again";
}

TEST_F(HoldCall, ARefusedHoldIsAckedAndTheCallGoesOn) {
    const auto hold = Hold();
    ASSERT_TRUE(hold);
    ASSERT_TRUE(engine.Send(AnswerTo(*hold, 488, "Not Acceptable Here", "")));
    EXPECT_TRUE(engine.NextRequest("ACK"));
    EXPECT_TRUE(WaitState(QZ_SIPCC_CONNECTED));
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
}

TEST(HoldCallStates, OnlyAConfirmedCallCanBeHeld) {
    IncomingEngine engine;
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.Send(engine.Invite("0")));
    ASSERT_TRUE(engine.NextStatus(180));
    CQZSIPAPICC* call = engine.Call(0);
    ASSERT_TRUE(WaitUntil([&] { return call->GetSIPState() == QZ_SIPCC_RINGING_SENT; }));
    EXPECT_EQ(call->HoldCall(), 0);
    EXPECT_FALSE(engine.NextRequest("INVITE", 300));
}

} // namespace
} // namespace qztest
