// Call states: SetStatus as the only way to change them, the availability
// rule, one log line and one hook per change, refused values, and the
// channel-prefixed log of a call. Event lines are tested in
// CQZCall_hooks_test.cpp.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "telephony/telephony_fakes.h"

namespace {

using namespace QZAPI;
using qztest::BuiltTree;
using qztest::LogCapture;
using qztest::TestCallControl;

// Gives each test a fresh tree, built but not started, of one board whose two spans hold one and
// two channels. Global channel 2 is therefore the second channel of the second span. Its call
// begins as not available, so a test that needs other states must call Open first.
class CallStatus : public ::testing::Test {
  protected:
    CallStatus() : tree({0, {{1, 2}}}), call(tree.Channel(2)->Call()) {}

    BuiltTree tree;
    // Points into the tree, which owns the call. Members are initialised in declaration order, so
    // tree has to stay above call, because the initialiser of call reads from it.
    TestCallControl* call;
};

TEST_F(CallStatus, NamesOfTheTwelveStates) {
    EXPECT_STREQ(CQZCall::GetStatusName(QZ_CALL_IDLE), "QZ_CALL_IDLE");
    EXPECT_STREQ(CQZCall::GetStatusName(QZ_CALL_NOT_AVAILABLE), "QZ_CALL_NOT_AVAILABLE");
    EXPECT_STREQ(CQZCall::GetStatusName(QZ_CALL_RESERVED), "QZ_CALL_RESERVED");
    for (int32_t status : {-1, 12, 255, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(CQZCall::GetStatusName(status), nullptr) << status;
    }
}

TEST_F(CallStatus, ANewCallIsNotAvailableAndRefusesOtherStates) {
    EXPECT_EQ(call->GetStatus(), QZ_CALL_NOT_AVAILABLE);
    LogCapture log;
    call->SetStatus(QZ_CALL_IDLE);
    EXPECT_EQ(call->GetStatus(), QZ_CALL_NOT_AVAILABLE);
    EXPECT_EQ(
        log.Count(QZ_LOG_INFO, "Trying set call status to QZ_CALL_IDLE when it is not available!"),
        1u);
    EXPECT_EQ(call->TotalHooks(), 0);
}

// Repeating idle does nothing, but not-available is different: the change from it to itself is
// logged and its hook runs.
TEST_F(CallStatus, NotAvailableIsRunAgainWhileNotAvailable) {
    LogCapture log;
    call->SetStatus(QZ_CALL_NOT_AVAILABLE);
    EXPECT_EQ(log.Count(QZ_LOG_INFO,
                        "Call status changed! QZ_CALL_NOT_AVAILABLE ---> QZ_CALL_NOT_AVAILABLE"),
              1u);
    EXPECT_EQ(call->HookCount(QZ_CALL_NOT_AVAILABLE), 1);
}

TEST_F(CallStatus, OpenMakesTheCallIdleAndTheSameStateAgainDoesNothing) {
    LogCapture log;
    EXPECT_TRUE(call->Open());
    EXPECT_EQ(call->GetStatus(), QZ_CALL_IDLE);
    EXPECT_EQ(call->HookCount(QZ_CALL_IDLE), 1);
    // The capture began before Open, so the one line is the change to idle, and the same total
    // after the two repeats proves that neither of them wrote anything.
    EXPECT_EQ(log.Count(QZ_LOG_INFO), 1u);
    call->SetStatus(QZ_CALL_IDLE);
    call->Open(); // already available: no change
    EXPECT_EQ(call->HookCount(QZ_CALL_IDLE), 1);
    EXPECT_EQ(log.Count(QZ_LOG_INFO), 1u);
}

TEST_F(CallStatus, EveryChangeLogsOnceAndRunsItsHookOnce) {
    call->Open();
    // Each state entered from a different one, so every entry is a change.
    const int32_t order[] = {
        QZ_CALL_DIALING,   QZ_CALL_RINGING,     QZ_CALL_CONNECTED, QZ_CALL_DISCONNECTING,
        QZ_CALL_RELEASING, QZ_CALL_IDLE,        QZ_CALL_OFFERED,   QZ_CALL_CONNECTING,
        QZ_CALL_OFF_LINE,  QZ_CALL_MARKED_BUSY, QZ_CALL_RESERVED,  QZ_CALL_NOT_AVAILABLE,
    };
    // Open has left the call idle, so the first expected line runs from idle to dialing.
    // Not-available comes last in the list because a call in that state would refuse the ones
    // after it.
    int32_t previous = QZ_CALL_IDLE;
    for (int32_t status : order) {
        SCOPED_TRACE(CQZCall::GetStatusName(status));
        call->ClearCounts();
        LogCapture log;
        call->SetStatus(status);
        EXPECT_EQ(call->GetStatus(), status);
        std::string line = "Call status changed! ";
        line += CQZCall::GetStatusName(previous);
        line += " ---> ";
        line += CQZCall::GetStatusName(status);
        EXPECT_EQ(log.Count(QZ_LOG_INFO, line), 1u);
        EXPECT_EQ(log.Lines().size(), 1u);
        // Reserved is the one state here without a hook, so entering it must leave the total at 0
        // while the change is still logged.
        EXPECT_EQ(call->TotalHooks(), status == QZ_CALL_RESERVED ? 0 : 1);
        if (status != QZ_CALL_RESERVED) {
            EXPECT_EQ(call->HookCount(status), 1);
        }
        previous = status;
    }
}

TEST_F(CallStatus, ValuesOutsideTheStatesAreRefused) {
    call->Open();
    call->ClearCounts();
    for (int32_t status : {-1, 12, 1000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(status);
        LogCapture log;
        call->SetStatus(status);
        EXPECT_EQ(call->GetStatus(), QZ_CALL_IDLE);
        EXPECT_EQ(log.Count(QZ_LOG_ERROR, "unknown value"), 1u);
    }
    EXPECT_EQ(call->TotalHooks(), 0);
}

TEST_F(CallStatus, CloseOnAnIdleCallLogsTheChangeToNotAvailable) {
    call->Open();
    call->ClearCounts();
    LogCapture log;
    EXPECT_TRUE(call->Close());
    EXPECT_EQ(call->GetStatus(), QZ_CALL_NOT_AVAILABLE);
    EXPECT_EQ(
        log.Count(QZ_LOG_INFO, "Call status changed! QZ_CALL_IDLE ---> QZ_CALL_NOT_AVAILABLE"), 1u);
    EXPECT_EQ(call->HookCount(QZ_CALL_NOT_AVAILABLE), 1);
    EXPECT_EQ(call->TotalHooks(), 1);
}

TEST_F(CallStatus, LogLinesCarryTheChannelPrefixAndKeepPercentSigns) {
    LogCapture log;
    // The text is passed as an argument, and its own percent signs must come out unchanged. If the
    // finished line were used as a format again, %41 and the sign after 100 would be read as
    // conversions.
    call->WriteLog(QZ_LOG_DETAIL, "%s", "100% of sip:%41@host");
    call->WriteLogModule(1792, QZ_LOG_WARNING, "module %d", 7);
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0].text, "[B:0,S:1,C1,CH2] 100% of sip:%41@host");
    EXPECT_EQ(log.Lines()[0].level, QZ_LOG_DETAIL);
    EXPECT_EQ(log.Lines()[1].text, "[B:0,S:1,C1,CH2] module 7");
}

// A call with no owner channel has no numbers to prefix its lines with and no mutex to take, so
// SetStatus has to work with a null mutex.
TEST(CallWithoutOwner, LogsPlainAndChangesStateWithoutALock) {
    TestCallControl call;
    LogCapture log;
    call.Open();
    EXPECT_EQ(call.GetStatus(), QZ_CALL_IDLE);
    EXPECT_EQ(call.HookCount(QZ_CALL_IDLE), 1);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, "Call status changed! QZ_CALL_NOT_AVAILABLE ---> QZ_CALL_IDLE");
    EXPECT_EQ(call.GetChannelMutex(), nullptr);
}

TEST(CallFields, SettersCutAtTheFieldSizeAndResetKeepsTheCause) {
    TestCallControl call;
    const std::string longText(600, 'x');
    call.SetCaller(longText.c_str());
    call.SetCallID(longText.c_str());
    call.SetIdleCause(486, "Busy Here");
    call.SetConnectionId(5001);
    call.SetRemotePort(5060);
    // Of the 600 characters 127 and 511 remain, which fits fields of 128 and 512 bytes with the
    // terminating zero included.
    EXPECT_EQ(std::string(call.GetCaller()).size(), 127u);
    EXPECT_EQ(std::string(call.GetCallID()).size(), 511u);
    call.SetCallee(nullptr);
    EXPECT_STREQ(call.GetCallee(), "");
    call.ResetCallInfo();
    EXPECT_STREQ(call.GetCaller(), "");
    EXPECT_STREQ(call.GetCallID(), "");
    EXPECT_EQ(call.GetConnectionId(), 0);
    EXPECT_EQ(call.GetRemotePort(), 0);
    // The idle cause is left out of the reset, so the reason a call ended can still be read after
    // its other data is cleared.
    EXPECT_EQ(call.GetIdleCauseCode(), 486);
    EXPECT_STREQ(call.GetIdleCauseText(), "Busy Here");
    EXPECT_EQ(call.GetStatus(), QZ_CALL_NOT_AVAILABLE);
}

} // namespace
