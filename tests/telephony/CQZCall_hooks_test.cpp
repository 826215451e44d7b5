// The per-state hooks of a call: the event lines they write (only with an
// owner channel and while the command-server switch is on) and the idle
// clean-up of the channel. The switch cannot be turned off within a process;
// CTest runs every test in its own process, and the test that needs it off
// skips when an earlier test in the same process turned it on.
#include <gtest/gtest.h>

#include "telephony/QZNetCmdServerAddress.h"
#include "telephony/telephony_fakes.h"

namespace {

using namespace QZAPI;
using qztest::BuiltTree;
using qztest::TestChannel;

// Starts a server with three channels and then empties the recordings, so a test sees only what it
// causes itself. The tests use channel 1, not 0, so a line with the wrong channel number shows up.
class CallHooks : public ::testing::Test {
  protected:
    CallHooks() : tree({0, {{3}}}), channel(tree.Channel(1)) {
        tree.server->Start();
        events.writer.lines.clear();
        tree.server->dxAudio.clear();
        channel->operations.clear();
    }
    // The body runs before the members are destroyed, so the server stops while the tree and the
    // event writer still exist. Members go in reverse order, the tree before the events.
    ~CallHooks() override { tree.server->Stop(); }

    qztest::EventLines events; // before the tree: Init starts the command server
    BuiltTree tree;
    // Points into the tree and is not owned here.
    TestChannel* channel;
};

// An idle line holds the channel, the cause and its text; with no cause set these are 0 and an
// empty field, which leaves the closing bar.
TEST_F(CallHooks, StartWroteAnIdleLinePerChannel) {
    // The lines of Start were cleared above; Stop and Start again to see them.
    tree.server->Stop();
    events.writer.lines.clear();
    tree.server->Start();
    EXPECT_EQ(events.writer.lines,
              (std::vector<std::string>{"Idle 0|0|", "Idle 1|0|", "Idle 2|0|"}));
}

// Lines come from state changes and from the On... notifications; MakeCall alone writes none, and
// its names appear in the line for dialing.
TEST_F(CallHooks, OutgoingAndIncomingCallLines) {
    CQZCallControl* call = channel->GetCallControl();
    call->MakeCall("alice", "bob");
    call->SetStatus(QZ_CALL_DIALING);
    call->SetStatus(QZ_CALL_RINGING);
    call->OnRemoteSessionProgress();
    call->SetStatus(QZ_CALL_CONNECTED);
    call->OnCallHolding(1);
    call->OnCallTransfering("carol", "abc@host", "f1", "t1");
    // The cause has to be set before the change to idle, because that change writes the line
    // containing it. The remote address and port below likewise come before OnOffered.
    call->SetIdleCause(486, "Busy Here");
    call->SetStatus(QZ_CALL_IDLE);
    call->SetRemoteIP("192.0.2.7");
    call->SetRemotePort(5062);
    call->OnOffered("dave", "erin");
    EXPECT_EQ(events.writer.lines, (std::vector<std::string>{
                                       "Dialing 1|alice|bob",
                                       "Ringing 1",
                                       "SessionProgress 1",
                                       "Connected 1",
                                       "Holding 1|1",
                                       "Transfering 1|carol|abc@host|f1|t1",
                                       "Idle 1|486|Busy Here",
                                       "Offered 1|dave|erin|-|-|192.0.2.7|5062",
                                   }));
}

// The list leaves out the states that do write a line; a state given a line later has to be taken
// out here.
TEST_F(CallHooks, StatesWithoutALineWriteNone) {
    CQZCallControl* call = channel->GetCallControl();
    for (int32_t status : {QZ_CALL_CONNECTING, QZ_CALL_DISCONNECTING, QZ_CALL_RELEASING,
                           QZ_CALL_OFF_LINE, QZ_CALL_MARKED_BUSY, QZ_CALL_RESERVED}) {
        call->SetStatus(status);
    }
    call->Close(); // to QZ_CALL_NOT_AVAILABLE
    EXPECT_TRUE(events.writer.lines.empty());
}

// Expects the clean-up to stop the channel's playback, end the busy audio control's calls and
// leave the conference room before the remaining connections are cut.
TEST_F(CallHooks, IdleCleansTheChannelUpInOrder) {
    qztest::FakeAudioControl* audio = channel->AddAudioControl();
    audio->busy = true;
    CQZDSPInterface* room = tree.server->CreateConferenceRoom();
    ASSERT_TRUE(tree.server->RouteToConference(room, 1, 1));
    // Routing into the room records operations too, so they are dropped before the part under
    // test.
    channel->operations.clear();
    channel->GetCallControl()->SetStatus(QZ_CALL_CONNECTED);
    channel->GetCallControl()->SetStatus(QZ_CALL_IDLE);
    EXPECT_EQ(tree.server->dxAudio, (std::vector<std::string>{"Stop 1"}));
    EXPECT_EQ(audio->stopAllCalls, 1);
    EXPECT_EQ(channel->GetConferenceRoom(), nullptr);
    EXPECT_EQ(
        channel->operations,
        (std::vector<std::string>{"DuplexDisconnect", // leaving the room
                                  "RTPDuplexDisconnect", "HalfDisconnect", "DuplexDisconnect"}));
    EXPECT_EQ(events.writer.lines, (std::vector<std::string>{"Connected 1", "Idle 1|0|"}));
}

// The counterpart of the busy case: the fake's busy flag is left untouched, and no stop call may
// reach it.
TEST_F(CallHooks, IdleLeavesAnIdleAudioControlAlone) {
    qztest::FakeAudioControl* audio = channel->AddAudioControl();
    channel->GetCallControl()->SetStatus(QZ_CALL_CONNECTED);
    channel->GetCallControl()->SetStatus(QZ_CALL_IDLE);
    EXPECT_EQ(audio->stopAllCalls, 0);
}

TEST_F(CallHooks, DXAudioStatusLine) {
    tree.server->OnDXAudioStatus(1, 2, "/tmp/a.wav");
    // A null file name is accepted and gives an empty last field.
    tree.server->OnDXAudioStatus(0, 0, nullptr);
    EXPECT_EQ(events.writer.lines,
              (std::vector<std::string>{"DXAudioStatus 1|2|/tmp/a.wav", "DXAudioStatus 0|0|"}));
}

TEST(CallHooksWithoutOwner, WriteNoLine) {
    qztest::EventLines events;
    qztest::TestCallControl call;
    call.Open();
    call.MakeCall("a", "b");
    call.SetStatus(QZ_CALL_DIALING);
    call.SetStatus(QZ_CALL_IDLE);
    EXPECT_TRUE(events.writer.lines.empty());
    // The hooks still run without an owner. The test sets idle once, yet the count is 2, because
    // the call had already entered idle before dialing.
    EXPECT_EQ(call.HookCount(QZ_CALL_IDLE), 2);
}

TEST(CallHooksSwitchOff, CleanUpRunsButNoLineIsWritten) {
    // Another test may have turned the switch on when all run in one process; the expectation of
    // no lines would then fail for the wrong reason.
    if (IsNetCmdServerEnabled()) {
        GTEST_SKIP() << "needs a process in which the command-server switch is still off";
    }
    qztest::RecordingEventLineWriter writer;
    BuiltTree tree({0, {{1}}});
    ASSERT_TRUE(tree.initResult);
    ASSERT_TRUE(tree.server->Start());
    TestChannel* channel = tree.Channel(0);
    channel->operations.clear();
    channel->GetCallControl()->SetStatus(QZ_CALL_CONNECTED);
    channel->GetCallControl()->SetStatus(QZ_CALL_IDLE);
    tree.server->OnDXAudioStatus(0, 1, "x");
    // These are the three disconnects of the idle clean-up; the fourth seen in the conference test
    // came from leaving the room.
    EXPECT_EQ(channel->operations.size(), 3u);
    EXPECT_TRUE(writer.lines.empty());
    tree.server->Stop();
}

} // namespace
