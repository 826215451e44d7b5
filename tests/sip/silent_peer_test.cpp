// A connected call whose peer goes silent, on a running engine whose tick
// and stack clock the test moves: after the quiet period the peer is asked
// with an in-dialog OPTIONS; a peer that answers keeps its call, one that
// answers nothing has its call ended with a BYE and cause 408, and one
// that no longer knows the dialog (481) has it ended too.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "incoming_engine.h"
#include "platform/tick.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPServer.h"
#include "sip/QZPeerLiveness.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_group.h"
#include "support/wait_until.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using Settings = std::vector<std::pair<std::string, std::string>>;

std::atomic<int64_t> g_stackOffset{0};
int64_t MovedClock(void*) { return SipMonotonicSeconds() + g_stackOffset.load(); }

// A response of the far end to a request the engine sent.
std::string Answer(const SipReply& request, int status, const std::string& reason) {
    std::string text = request.OkText();
    const std::string ok = "SIP/2.0 200 OK";
    text.replace(0, ok.size(), "SIP/2.0 " + std::to_string(status) + " " + reason);
    return text;
}

class SilentPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        stack = engine->Server()->GetSIPGroup()->GetStack();
        g_stackOffset = 0;
        stack->SetClock(&MovedClock, nullptr);
        ASSERT_TRUE(engine->Connect());
        call = engine->Call(0);
    }
    // The engine goes first, so none of its threads sees the tick go back.
    void TearDown() override {
        engine.reset();
        qzplat::tick_set_offset(0);
    }

    // Moves the tick past the quiet period: the OPTIONS that asks the peer.
    // The period starts at the call's first tick, which may come after a
    // move; a second move then finds it.
    std::optional<SipReply> Probe() {
        for (int move = 0; move < 3; ++move) {
            m_tickOffset += QZPeerLiveness::kQuietMs + 1000;
            qzplat::tick_set_offset(m_tickOffset);
            if (auto options = engine->NextRequest("OPTIONS", 1500)) return options;
        }
        return std::nullopt;
    }

    std::unique_ptr<IncomingEngine> engine = std::make_unique<IncomingEngine>(
        Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    sip_group* stack = nullptr;
    CQZSIPAPICC* call = nullptr;
    uint32_t m_tickOffset = 0;
};

TEST_F(SilentPeer, APeerThatAnswersNothingHasItsCallEndedWith408) {
    const auto options = Probe();
    ASSERT_TRUE(options);
    EXPECT_EQ(engine->CallId(), options->Header("Call-ID"));
    EXPECT_NE(std::string::npos, options->Header("To").find(engine->FromTag()));
    EXPECT_EQ(QZAPI::QZ_CALL_CONNECTED, call->GetStatus());
    g_stackOffset += 8;
    const auto bye = engine->NextRequest("BYE", 3000);
    ASSERT_TRUE(bye);
    EXPECT_TRUE(WaitUntil([&] { return call->GetStatus() == QZAPI::QZ_CALL_IDLE; }));
    EXPECT_EQ(408, call->GetIdleCauseCode());
}

TEST_F(SilentPeer, APeerThatAnswersKeepsItsCallAndIsAskedAgainLater) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto options = Probe();
        ASSERT_TRUE(options);
        ASSERT_TRUE(stack->AwaitsAnswer(static_cast<uint32_t>(call->GetConnectionId())));
        ASSERT_TRUE(engine->Send(options->OkText()));
        ASSERT_TRUE(WaitUntil([&] { return !stack->AwaitsAnswer(static_cast<uint32_t>(call->GetConnectionId())); }));
        g_stackOffset += 8;
        EXPECT_FALSE(engine->NextRequest("BYE", 1500));
        EXPECT_EQ(QZAPI::QZ_CALL_CONNECTED, call->GetStatus());
    }
}

TEST_F(SilentPeer, APeerThatNoLongerKnowsTheDialogHasItsCallEnded) {
    const auto options = Probe();
    ASSERT_TRUE(options);
    ASSERT_TRUE(engine->Send(Answer(*options, 481, "Call/Transaction Does Not Exist")));
    EXPECT_TRUE(engine->NextRequest("BYE", 3000));
    EXPECT_TRUE(WaitUntil([&] { return call->GetStatus() == QZAPI::QZ_CALL_IDLE; }));
    EXPECT_EQ(481, call->GetIdleCauseCode());
}

// The quiet period counts from the first tick the call is up, not from an
// earlier time, and each sign of the peer starts it again.
TEST(PeerLiveness, TheQuietPeriodStartsWhenTheCallIsUp) {
    QZPeerLiveness liveness;
    const uint32_t up = 0xFFFFF000u;  // across the wrap of the tick
    EXPECT_FALSE(liveness.ProbeDue(up));
    EXPECT_FALSE(liveness.ProbeDue(up + QZPeerLiveness::kQuietMs - 1));
    liveness.Heard(up + QZPeerLiveness::kQuietMs - 1);
    EXPECT_FALSE(liveness.ProbeDue(up + QZPeerLiveness::kQuietMs + 5));
    EXPECT_TRUE(liveness.ProbeDue(up + 2 * QZPeerLiveness::kQuietMs));
    EXPECT_FALSE(liveness.ProbeDue(up + 2 * QZPeerLiveness::kQuietMs + 1));  // once per period
    liveness.Stop();
    EXPECT_FALSE(liveness.ProbeDue(up + 10 * QZPeerLiveness::kQuietMs));
}

} // namespace
} // namespace qztest
