// The final answers of requests that a call's SIP state leaves without a
// road: 491 while an INVITE of ours is pending, 481 once the dialog ends,
// 500 with Retry-After otherwise.
#include <gtest/gtest.h>

#include <cstring>

#include "sip/qz_sipcc_state.h"
#include "sip/sip_request_answers.h"

namespace {

using namespace QZSIPAPI;

TEST(ReInviteRefusal, Table) {
    struct Case {
        int32_t state;
        int32_t code;
        int32_t retryAfter;
    };
    const Case cases[] = {
        {QZ_SIPCC_HOLD_SENT, 491, 0},          {QZ_SIPCC_UNHOLD_SENT, 491, 0},
        {QZ_SIPCC_INVITE_SENT, 491, 0},        {QZ_SIPCC_RECEIVED_RINGING, 491, 0},
        {QZ_SIPCC_BYE_SENT, 481, 0},           {QZ_SIPCC_CANCEL_SENT, 481, 0},
        {QZ_SIPCC_RELEASED, 481, 0},           {QZ_SIPCC_FINAL_SENT, 481, 0},
        {QZ_SIPCC_REINVITE_RECEIVED, 500, 1},  {QZ_SIPCC_HOLD_RECEIVED, 500, 1},
        {QZ_SIPCC_REFER_SENT, 500, 1},         {QZ_SIPCC_FINAL_NOTIFY_SENT, 500, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SIPCallStateName(c.state));
        const RequestAnswer a = ReInviteRefusal(c.state);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.retryAfter, c.retryAfter);
        EXPECT_GT(std::strlen(a.reason), 0u);
    }
}

TEST(NoDialogAnswer, Is481) {
    const RequestAnswer a = NoDialogAnswer();
    EXPECT_EQ(a.code, 481);
    EXPECT_STREQ(a.reason, "Call/Transaction Does Not Exist");
}

TEST(SendRequestAnswer, NothingWithoutGroupRequestOrCode) {
    EXPECT_EQ(SendRequestAnswer(nullptr, nullptr, 1, ReInviteRefusal(QZ_SIPCC_HOLD_SENT)), 0);
}

} // namespace
