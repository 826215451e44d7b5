// A call we answered whose ACK never comes, on a running engine with the
// stack's clock moved by the test: the 200 is repeated for 64*T1 and the
// call is then ended with a BYE (RFC 3261 13.3.1.4), not left connected
// to nobody nor freed silently.
#include <gtest/gtest.h>

#include <atomic>

#include "incoming_engine.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPServer.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_group.h"
#include "support/wait_until.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;

// The monotonic seconds plus an offset the test raises.
std::atomic<int64_t> g_clockOffset{0};
int64_t MovedClock(void*) { return SipMonotonicSeconds() + g_clockOffset.load(); }

TEST(UnacknowledgedAnswer, TwoHundredWithoutAckIsRepeatedThenTheCallEndsWithBye) {
    using Settings = std::vector<std::pair<std::string, std::string>>;
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    sip_group* stack = engine.Server()->GetSIPGroup()->GetStack();
    g_clockOffset = 0;
    stack->SetClock(&MovedClock, nullptr);
    const auto ok = engine.Answered("0");
    ASSERT_TRUE(ok);
    CQZSIPAPICC* call = engine.Call(0);

    g_clockOffset += 3;
    EXPECT_TRUE(engine.NextStatus(200, 3000)) << "the 200 is repeated while no ACK came";
    EXPECT_FALSE(engine.NextRequest("BYE", 200));

    g_clockOffset += sip_group::kSuccessAckWaitSeconds;
    const auto bye = engine.NextRequest("BYE", 5000);
    ASSERT_TRUE(bye);
    EXPECT_EQ(ok->Header("Call-ID"), bye->Header("Call-ID"));
    EXPECT_NE(std::string::npos, bye->Header("From").find(engine.ToTag()));
    EXPECT_NE(std::string::npos, bye->Header("To").find(engine.FromTag()));
    EXPECT_TRUE(WaitUntil([&] { return call->GetStatus() == QZAPI::QZ_CALL_IDLE; }));
    ASSERT_TRUE(engine.Send(bye->OkText()));
    stack->SetClock(nullptr, nullptr);
}

} // namespace
} // namespace qztest
