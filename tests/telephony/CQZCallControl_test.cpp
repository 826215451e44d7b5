// The default call flow of the call-control base: which states the flow
// operations set and which of the overridable steps they call, for each
// combination of the switches; and the event-handler forwarders.
#include <gtest/gtest.h>

#include "telephony/CQZEventHandler.h"
#include "telephony/telephony_fakes.h"

namespace {

using namespace QZAPI;
using qztest::TestCallControl;

// Gives each test an opened call with its counters at zero, so whatever Open itself triggered is
// not counted.
class CallFlow : public ::testing::Test {
  protected:
    CallFlow() {
        call.Open();
        call.ClearCounts();
    }

    TestCallControl call;
};

TEST_F(CallFlow, MakeCallOnlyFromIdle) {
    EXPECT_TRUE(call.MakeCall("alice", "bob"));
    EXPECT_STREQ(call.GetCaller(), "alice");
    EXPECT_STREQ(call.GetCallee(), "bob");
    // Any state but idle would do to have the next calls refused. The caller is still alice
    // afterwards, which shows that a refused call does not overwrite the stored names.
    call.SetStatus(QZ_CALL_RESERVED);
    EXPECT_FALSE(call.MakeCall("carol", "dave"));
    EXPECT_FALSE(call.MakeCallEx("carol", "dave", "", "", "", "", "", 0));
    EXPECT_STREQ(call.GetCaller(), "alice");
}

// Each row gets a call of its own, because the switches and counters would otherwise carry over
// from the row before. The status has to be offered in every row, whatever the switches say.
TEST_F(CallFlow, OnOfferedFollowsTheSwitches) {
    struct Case {
        int32_t autoAccept, autoRing, doNotDisturb;
        int accepts, rings;
        int32_t result;
    };
    // Columns are the three switches, the expected number of accept and ring steps, and the return
    // value. In {1, 1, 1, 1, 0, 1} do-not-disturb suppresses the ring although auto-ring is on,
    // and the 1 returned is that of the accept step. In {1, 0, 0, 1, 0, 0} accept runs as well,
    // but without a ring the result is 0.
    const Case cases[] = {
        {1, 1, 0, 1, 1, 1},                     // accept, then ring
        {1, 1, 1, 1, 0, 1},                     // do-not-disturb: accept only, its value returned
        {0, 1, 0, 0, 1, 1}, {1, 0, 0, 1, 0, 0}, // no auto-ring: 0
        {0, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.autoAccept << c.autoRing << c.doNotDisturb);
        TestCallControl offered;
        offered.Open();
        offered.SetAutoAccept(c.autoAccept);
        offered.SetAutoRing(c.autoRing);
        offered.SetDoNotDisturb(c.doNotDisturb);
        EXPECT_EQ(offered.OnOffered("alice", "bob"), c.result);
        EXPECT_EQ(offered.GetStatus(), QZ_CALL_OFFERED);
        EXPECT_STREQ(offered.GetCaller(), "alice");
        EXPECT_EQ(offered.acceptCalls, c.accepts);
        EXPECT_EQ(offered.ringCalls, c.rings);
    }
}

// Covers a chain of fallbacks: a failed answer leads to a disconnect, and a failed disconnect
// leads straight to idle.
TEST_F(CallFlow, OnAlertingAnswersEndsOrWaits) {
    struct Case {
        int32_t doNotDisturb, autoAnswer, answerResult, disconnectResult;
        int32_t status;
        int answers;
    };
    // The third and fourth columns are what the fake's answer and disconnect steps return. In {0,
    // 1, 0, 0, ...} the answer is tried once and fails, the disconnect fails too, and the call
    // ends idle. The row starting {1, 1} expects no answer at all, so do-not-disturb wins over
    // auto-answer.
    const Case cases[] = {
        {0, 0, 1, 1, QZ_CALL_OFFERED, 0},       // waits for the host
        {0, 1, 1, 1, QZ_CALL_CONNECTING, 1},    // answered
        {0, 1, 0, 1, QZ_CALL_DISCONNECTING, 1}, // answer failed
        {0, 1, 0, 0, QZ_CALL_IDLE, 1},          // answer and disconnect failed
        {1, 1, 1, 1, QZ_CALL_DISCONNECTING, 0}, // do-not-disturb ends the call
        {1, 0, 1, 0, QZ_CALL_IDLE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.doNotDisturb << c.autoAnswer << c.answerResult << c.disconnectResult);
        TestCallControl offered;
        offered.Open();
        offered.SetDoNotDisturb(c.doNotDisturb);
        offered.SetAutoAnswer(c.autoAnswer);
        offered.answerResult = c.answerResult;
        offered.disconnectResult = c.disconnectResult;
        // Puts the call into the offered state first; the first row expects alerting to leave it
        // there.
        offered.OnOffered("a", "b");
        offered.OnAlerting();
        EXPECT_EQ(offered.GetStatus(), c.status);
        EXPECT_EQ(offered.answerCalls, c.answers);
    }
}

TEST_F(CallFlow, OnRemoteAnswered) {
    call.SetStatus(QZ_CALL_DIALING);
    EXPECT_TRUE(call.OnRemoteAnswered());
    EXPECT_EQ(call.GetStatus(), QZ_CALL_CONNECTED);
    EXPECT_TRUE(call.IsAnswered());
    // The answered mark lasts from the remote answer until the connection is acknowledged.
    EXPECT_TRUE(call.OnConnAck());
    EXPECT_FALSE(call.IsAnswered());

    call.SetStatus(QZ_CALL_DIALING);
    // This result stays 0 to the end of the test, so the last part combines a failed answer step
    // with a failed disconnect and expects idle instead of disconnecting.
    call.processAnswerResult = 0;
    EXPECT_FALSE(call.OnRemoteAnswered());
    EXPECT_EQ(call.GetStatus(), QZ_CALL_DISCONNECTING);
    call.SetStatus(QZ_CALL_DIALING);
    call.disconnectResult = 0;
    call.OnRemoteAnswered();
    EXPECT_EQ(call.GetStatus(), QZ_CALL_IDLE);
}

// A release normally waits in the releasing state for OnReleased. When the step towards the remote
// side returns 0 there is nothing to wait for, and the call is idle at once.
TEST_F(CallFlow, EndingTheCall) {
    call.SetStatus(QZ_CALL_CONNECTED);
    call.Release();
    EXPECT_EQ(call.GetStatus(), QZ_CALL_RELEASING);
    call.OnReleased();
    EXPECT_EQ(call.GetStatus(), QZ_CALL_IDLE);

    call.SetStatus(QZ_CALL_CONNECTED);
    call.remoteReleaseResult = 0;
    call.Release();
    EXPECT_EQ(call.GetStatus(), QZ_CALL_IDLE);

    call.SetStatus(QZ_CALL_CONNECTED);
    call.OnDisconnected();
    // The count covers the whole test, so the two earlier returns to idle must not have run this
    // clean-up step.
    EXPECT_EQ(call.cleanUpCalls, 1);
    EXPECT_EQ(call.GetStatus(), QZ_CALL_IDLE);
}

// Uses the base class itself, not the fake, and never opens it. Operations such as hold and
// transfer report success by default, so a derived class that does not override them sees no
// failure.
TEST_F(CallFlow, NeutralDefaults) {
    CQZCallControl base;
    EXPECT_EQ(base.GetAudioCodec(), -1);
    EXPECT_EQ(base.GetLastMsgCode(), 0);
    EXPECT_STREQ(base.GetLastMsgText().GetString(), "");
    EXPECT_STREQ(base.GetPeerSIPIPAddress().GetString(), "");
    EXPECT_EQ(base.GetPeerRTPIPPort(), 0);
    EXPECT_EQ(base.IsAutoAcceptCall(), 1);
    EXPECT_EQ(base.IsAutoRingCall(), 1);
    EXPECT_EQ(base.IsAutoAnswerCall(), 0);
    EXPECT_EQ(base.IsBlocked(), 0);
    EXPECT_EQ(base.IsVADEnabled(), 0);
    EXPECT_TRUE(base.HoldCall());
    EXPECT_TRUE(base.TransferCall("x", -1));
    EXPECT_TRUE(base.RedirectCall("x", "302", "Moved"));
    EXPECT_TRUE(base.SendSessionProgress(nullptr));
    base.SetVADEnabled(1);
    base.SetVideoEnabled(1);
    EXPECT_EQ(base.IsVADEnabled(), 1);
    EXPECT_EQ(base.IsVideoEnabled(), 1);
}

// Checks the forwarding by its effect: the handler receives only the channel, and the status of
// that channel's call control moves from dialing to connected, releasing and idle.
TEST(EventHandler, ForwardsToTheChannelsCallControl) {
    qztest::BuiltTree tree({0, {{1}}});
    ASSERT_TRUE(tree.server->Start());
    CQZEventHandler handler;
    qztest::TestChannel* channel = tree.Channel(0);
    channel->GetCallControl()->SetStatus(QZ_CALL_DIALING);
    EXPECT_TRUE(handler.OnAnswered(channel));
    EXPECT_EQ(channel->GetCallControl()->GetStatus(), QZ_CALL_CONNECTED);
    EXPECT_TRUE(handler.OnRelease(channel));
    EXPECT_EQ(channel->GetCallControl()->GetStatus(), QZ_CALL_RELEASING);
    EXPECT_TRUE(handler.OnReleased(channel));
    EXPECT_EQ(channel->GetCallControl()->GetStatus(), QZ_CALL_IDLE);
    tree.server->Stop();
}

TEST(EventHandler, DoesNothingWithoutAChannelOrCallControl) {
    CQZEventHandler handler;
    qztest::TestChannel bare;
    // The casts give both list elements the same type, which the loop needs. The first case has no
    // channel, the second a channel without call control; each forwarder must return 0 for both.
    for (CQZChannel* channel :
         {static_cast<CQZChannel*>(nullptr), static_cast<CQZChannel*>(&bare)}) {
        EXPECT_EQ(handler.OnAnswered(channel), 0);
        EXPECT_EQ(handler.OnConnAck(channel), 0);
        EXPECT_EQ(handler.OnRelease(channel), 0);
        EXPECT_EQ(handler.OnReleased(channel), 0);
        EXPECT_EQ(handler.OnDisconnected(channel), 0);
        EXPECT_EQ(handler.OnAlerting(channel), 0);
    }
}

} // namespace
