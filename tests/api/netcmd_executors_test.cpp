// The command executors driven by real command lines from a loopback client,
// over a scripted tree of two channels whose call controls dial and connect
// at once and go idle on Disconnect. Each case is a command and the event
// lines the client receives for it (before a following "GetStatus" is
// answered): answers reach the sender whatever channel they name. These channels make no application controls, so the DTMF, tone
// and fax commands find none (netcmd_executors_controls_test.cpp has them);
// no audio control exists in this build yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/netcmd_transport.h"
#include "support/NetCmdEngine.h"
#include "support/log_capture.h"
#include "telephony/CQZCallControl.h"

namespace {

using Lines = std::vector<std::string>;

// Each test gets its own engine and one connected client, so nothing carries over between tests. A
// command goes out through Ask, the engine runs it on its channel tree, and the lines that come
// back are compared with the expected ones. Within a test, state does carry over from one command
// to the next, so the order of the rows in a table matters. Call states that no command can
// produce are set directly on the scripted call controls reached through engine.Tree().
class NetCmdExecutorsTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so the bodies can use client
    // without checking it again.
    void SetUp() override {
        ASSERT_TRUE(engine.Started());
        client = engine.Connect();
        ASSERT_TRUE(client);
    }

    // An empty result means that the command produced no line at all, which is how a successful
    // Hold or Transfer looks.
    Lines Ask(const std::string& command) { return engine.Ask(*client, command); }

    struct Case {
        const char* command;
        Lines answer;
    };

    // Runs the rows in order on the same engine and client. A mismatch does not stop the loop, so
    // one wrong row can make later rows fail as well; the trace names the command that failed
    // first.
    void Run(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.command);
            EXPECT_EQ(Ask(c.command), c.answer);
        }
    }

    // Members are destroyed in reverse order of declaration, so the client goes away while the
    // engine still exists. Keep this order.
    qztest::NetCmdEngine engine;
    std::unique_ptr<qztest::LineClient> client;
};

// Follows channel 0 through one call. Make leaves it connected (In 5), so a second Make gets
// 100011 and Answer gets 100013, while Hold and Transfer pass silently. HangUp returns its own
// CODE and DESC in the Idle line; after that, HangUp, Hold and Transfer all get 100012. The tree
// holds channels 0 and 1, so 7 and -1 get 100001, whereas a refused dial on the existing channel 1
// gets 100021.
TEST_F(NetCmdExecutorsTest, CallFromDialToHangUp) {
    Run({
        {"Make CH 0|Caller alice|Callee bob",
         {"Dialing CH 0|Caller alice|Callee bob", "Connected CH 0"}},
        {"GetChanStatus CH 0", {"Status CH 0|In 5"}},
        {"Make CH 0|Callee bob", {"Error CH 0|Reason 100011"}},
        {"Answer CH 0", {"Error CH 0|Reason 100013"}},
        {"Hold CH 0", {}},
        {"Transfer CH 0|Callee carol", {}},
        {"Redirect CH 0|Callee carol", {"Error CH 0|Reason 100012"}},
        {"HangUp CH 0|CODE 487|DESC Gone for now", {"Idle CH 0|CODE 487|DESC Gone for now"}},
        {"HangUp CH 0|CODE 487|DESC again", {"Error CH 0|Reason 100012"}},
        {"Hold CH 0", {"Error CH 0|Reason 100012"}},
        {"Transfer CH 0|Callee carol", {"Error CH 0|Reason 100012"}},
        {"Make CH 1|Callee refuse", {"Error CH 1|Reason 100021"}},
        {"Make CH 7|Callee bob", {"Error CH 7|Reason 100001"}},
        {"HangUp CH 7", {"Error CH 7|Reason 100001"}},
        {"Make CH -1|Callee bob", {"Error CH -1|Reason 100001"}},
    });
}

// An unknown name is answered with 100051 and the CH of the line, or with -1 when the line has
// none. A known name with a channel outside the tree gets 100001 instead.
TEST_F(NetCmdExecutorsTest, NamesIgnoreCaseAndUnknownNamesAreRefused) {
    qztest::LogCapture log;
    Run({
        {"getchanstatus CH 1", {"Status CH 1|In 0"}},
        {"GETSTATUS CH 1", {"Status CH 1|In 0"}},
        {"Frobnicate CH 0", {"Error CH 0|Reason 100051"}},
        {"Frobnicate", {"Error CH -1|Reason 100051"}},
        {"SetDXAudioVolume CH 0|Speaker 3|Microphone 4", {"Error CH 0|Reason 100051"}},
        {"GetChanStatus CH 9", {"Error CH 9|Reason 100001"}},
        {"GetStatus CH 9", {"Error CH 9|Reason 100001"}},
    });
    // The five are the two Frobnicate lines, SetDXAudioVolume and the two queries for CH 9; the
    // two answered queries log no refusal.
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_WARNING, "Command refused"), 5u);
    // The log quotes the whole command in brackets, so this pattern matches the row with CH 0 and
    // not the bare Frobnicate.
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_WARNING, "[Frobnicate CH 0]"), 1u);
}

// Each fault of a line is answered before any executor runs, with the
// line's CH when it is a number, else -1; the channel is left untouched.
TEST_F(NetCmdExecutorsTest, LinesWithAMissingOrMalformedFieldAreRefused) {
    // A missing field gives 100052 and an unreadable one 100053; a value of -- counts as missing.
    // 99999999999 does not fit 32 bits and is treated as unreadable, so the answer names CH -1,
    // while CH 2 reads well and fails later with 100001. HangUp with MaxTime abc gets 100012, the
    // usual answer on an idle channel, so that field did not stop it. Likewise Freq 4.4e2 passes
    // as a number and AddTone fails with 100001, but 4,4 does not pass.
    Run({
        {"HangUp CH abc", {"Error CH -1|Reason 100053"}},
        {"HangUp", {"Error CH -1|Reason 100052"}},
        {"HangUp CH --", {"Error CH -1|Reason 100052"}},
        {"HangUp CH 2", {"Error CH 2|Reason 100001"}},
        {"HangUp CH 99999999999", {"Error CH -1|Reason 100053"}},
        {"Make CH 0", {"Error CH 0|Reason 100052"}},
        {"MakeEx CH 0|Callee bob|DestPort x", {"Error CH 0|Reason 100053"}},
        {"HangUp CH 0|CODE 4x7", {"Error CH 0|Reason 100053"}},
        {"HangUp CH 0|MaxTime abc", {"Error CH 0|Reason 100012"}},
        {"GetChanStatus CH 1\r", {"Status CH 1|In 0"}},
        {"GetChanStatus CH +1", {"Status CH 1|In 0"}},
        {"AddTone CH 0|Freq 4.4e2", {"Error CH 0|Reason 100001"}},
        {"AddTone CH 0|Freq 4,4", {"Error CH 0|Reason 100053"}},
        {"PlayAudio CH 0|File a.wav|BeginByte -1", {"Error CH 0|Reason 100053"}},
        {"SetChanInConference Conf 0|CH 1", {"Error CH 1|Reason 100052"}},
        {"GetStatus CH x", {"Error CH -1|Reason 100053"}},
    });
    // Neither the Make without a Callee nor the MakeEx with a bad DestPort may have started a call
    // on channel 0.
    EXPECT_EQ(engine.Tree().Call(0)->GetStatus(), QZAPI::QZ_CALL_IDLE);
}

// Both ends of the range are required, and equal ends are valid: Begin 1 and End 1 select the
// single channel 1.
TEST_F(NetCmdExecutorsTest, HandleRefusesARangeThatRunsBackwards) {
    Run({
        {"Handle Begin 5|End 1", {"Error CH -1|Reason 100053"}},
        {"Handle Begin -5|End 20", {"Error CH -1|Reason 100053"}},
        {"Handle Begin 0", {"Error CH -1|Reason 100052"}},
        {"Handle Begin 1|End 1", {}},
    });
    // The client still receives its answers, and now the events of channel 1 only.
    engine.Tree().Call(0)->OnOffered("alice", "bob");
    engine.Tree().Call(1)->OnOffered("carol", "dave");
    // Both channels were offered a call, but the line for channel 0 is held back by the range. The
    // answer In 3 shows that its state changed all the same, and that the range limits events, not
    // the channels a command may name.
    EXPECT_EQ(Ask("GetChanStatus CH 0"),
              (Lines{"Offered CH 1|Caller carol|Callee dave", "Status CH 0|In 3"}));
}

TEST_F(NetCmdExecutorsTest, CommandsOnAnOfferedCall) {
    qztest::ScriptedCallControl* call = engine.Tree().Call(1);
    ASSERT_NE(call, nullptr);
    call->OnOffered("alice", "bob");
    // This line has to be read before Run, otherwise it would turn up as part of the answer to the
    // first command.
    EXPECT_EQ(client->ReadLine(), "Offered CH 1|Caller alice|Callee bob");
    // While the call is offered, Hold is refused with 100012, but Ring, Accept, SessionProgress
    // and Redirect pass silently. The scripted call stays offered after Redirect, so Answer still
    // works and leads to In 4. From then on Ring and SessionProgress get 100013.
    Run({
        {"Hold CH 1", {"Error CH 1|Reason 100012"}},
        {"Ring CH 1", {}},
        {"Accept CH 1", {}},
        {"SessionProgress CH 1|File ring.wav", {}},
        {"Redirect CH 1|Callee carol|RespCode 302|RespText Moved", {}},
        {"Answer CH 1", {}},
        {"GetChanStatus CH 1", {"Status CH 1|In 4"}},
        {"Ring CH 1", {"Error CH 1|Reason 100013"}},
        {"SessionProgress CH 1", {"Error CH 1|Reason 100013"}},
    });
}

// The state is set by hand because the scripted Disconnect goes idle at once, so no command could
// leave the channel disconnecting.
TEST_F(NetCmdExecutorsTest, HangUpOfADisconnectingCallResetsItWithoutAnswer) {
    qztest::ScriptedCallControl* call = engine.Tree().Call(0);
    // A callee is stored first so that the reset has something visible to clear.
    call->SetCallee("bob");
    call->SetStatus(QZAPI::QZ_CALL_DISCONNECTING);
    EXPECT_EQ(Ask("HangUp CH 0"), Lines{});
    EXPECT_STREQ(call->GetCallee(), "");
    // The reset clears the call's data but does not move the state on: the channel is still
    // disconnecting afterwards.
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_DISCONNECTING);
}

TEST_F(NetCmdExecutorsTest, SetChanStatusRefusesAValueThatIsNoCallState) {
    qztest::LogCapture log;
    // The refused rows leave the state at 0, as the query after them shows. State 11 is accepted
    // and does not block a new call, because Make then dials as it would from 0. A Caller that was
    // not given appears as an empty field in the Dialing line.
    Run({
        {"SetChanStatus CH 0|Status 42", {"Error CH 0|Reason 100053"}},
        {"SetChanStatus CH 0|Status -1", {"Error CH 0|Reason 100053"}},
        {"SetChanStatus CH 0", {"Error CH 0|Reason 100052"}},
        {"GetChanStatus CH 0", {"Status CH 0|In 0"}},
        {"SetChanStatus CH 0|Status 11", {}},
        {"GetChanStatus CH 0", {"Status CH 0|In 11"}},
        {"Make CH 0|Callee bob", {"Dialing CH 0|Caller |Callee bob", "Connected CH 0"}},
    });
    // The two bad Status values and the missing one.
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_WARNING, "Command refused"), 3u);
}

TEST_F(NetCmdExecutorsTest, MakeStoresTheNextSequenceNumberAsConnectionId) {
    // Reading the sequence also uses up a number, so the next one drawn is before + 1. Another
    // draw between here and the dial would break the comparison below.
    const int32_t before = QZAPI::NextCmdSequence();
    // Two lines, Dialing and Connected, mean that the dial went through; the checks below then
    // show that the password and port reached the call control.
    EXPECT_EQ(Ask("MakeEx CH 1|Callee bob|AuthPassword pw|DestPort 5070").size(), 2u);
    EXPECT_EQ(engine.Tree().Call(1)->GetConnectionId(), before + 1);
    EXPECT_EQ(engine.Tree().Call(1)->lastAuthPassword, "pw");
    EXPECT_EQ(engine.Tree().Call(1)->lastDestPort, 5070);
}

TEST_F(NetCmdExecutorsTest, ThrowingCommandIsLoggedWithItsSecretHiddenAndTheNextRuns) {
    qztest::LogCapture log;
    // Two commands travel in one write, split by the line feed. The first throws and yields no
    // event line; the answer to the second shows that the connection and its command loop
    // survived.
    EXPECT_EQ(Ask("MakeEx CH 0|Callee throw|AuthPassword hunter2\nGetChanStatus CH 1"),
              Lines{"Status CH 1|In 0"});
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_ERROR, "********handleServerCmd reached exception. "
                                             "[MakeEx CH 0|Callee throw|AuthPassword ********]"),
              1u);
    // Searches everything captured, so the password must not appear in any other log line either.
    EXPECT_FALSE(log.Contains("hunter2"));
}

TEST_F(NetCmdExecutorsTest, VoiceActivityAndVideoNeedTheCallControl) {
    // The channel is looked up before the video support: channel 5 gets 100001, while the existing
    // channel 1 gets 100054.
    Run({
        {"EnableVAD CH 1", {}},
        {"EnableVAD CH 5", {"Error CH 5|Reason 100001"}},
        {"PlayAndRecordVideo CH 5|IN a|OUT b", {"Error CH 5|Reason 100001"}},
        {"StopVideo CH 5|FLAG 1", {"Error CH 5|Reason 100001"}},
        // No call control plays video: refused, not reported done.
        {"PlayAndRecordVideo CH 1|IN a|OUT b", {"Error CH 1|Reason 100054"}},
        {"StopVideo CH 1|FLAG 1", {"Error CH 1|Reason 100054"}},
    });
    // EnableVAD answers nothing on success, so its effect is read from the call control itself.
    EXPECT_EQ(engine.Tree().Call(1)->IsVADEnabled(), 1);
    EXPECT_EQ(Ask("DisableVAD CH 1"), Lines{});
    EXPECT_EQ(engine.Tree().Call(1)->IsVADEnabled(), 0);
}

TEST_F(NetCmdExecutorsTest, ChannelConnectionsAnswerWithTheFirstChannel) {
    // Errors carry the value of CH1, or -1 when it is unreadable. DuplexConnect accepts one
    // missing or -1 side, but not two, and refuses a channel 9 next to a valid one.
    // DuplexDisconnect is content with one existing channel, so 9 and 1 pass while 9 and 8 do not.
    // HalfConnect needs both fields, and the RTP pair needs both channels to exist.
    Run({
        {"DuplexConnect CH1 0|CH2 1", {}},
        {"DuplexConnect CH1 1", {}},
        {"DuplexConnect CH1 -1|CH2 1", {}},
        {"DuplexConnect CH1 -1|CH2 -1", {"Error CH -1|Reason 100001"}},
        {"DuplexConnect CH1 0|CH2 9", {"Error CH 0|Reason 100001"}},
        {"DuplexDisconnect CH1 9|CH2 1", {}},
        {"DuplexDisconnect CH1 9|CH2 8", {"Error CH 9|Reason 100001"}},
        {"HalfConnect CH1 0|CH2 1", {}},
        {"HalfConnect CH1 0", {"Error CH 0|Reason 100052"}},
        {"HalfDisconnect CH1 1|CH2 0", {}},
        {"RTPDuplexConnect CH1 0|CH2 1", {}},
        {"RTPDuplexConnect CH1 0|CH2 -1", {"Error CH 0|Reason 100001"}},
        {"RTPDuplexConnect CH1 x|CH2 1", {"Error CH -1|Reason 100053"}},
        {"RTPDuplexDisconnect CH1 3|CH2 1", {"Error CH 3|Reason 100001"}},
    });
}

TEST_F(NetCmdExecutorsTest, ServerCommandsOfTheBaseServer) {
    // StartConference and StopConference carry Conf but no CH, so their errors name channel -1;
    // SetChanInConference has a CH and its error names that.
    Run({
        // The base server has no local sound card: its operations answer 0.
        {"StartDXAudio CH 0", {"Error CH 0|Reason 100034"}},
        {"StopDXAudio CH 1", {"Error CH 1|Reason 100035"}},
        {"ResetDXAudio CH 1", {"Error CH 1|Reason 100041"}},
        // No accounts, no rooms, no MESSAGE: each is refused.
        {"GetRegStatus CH 0", {"Error CH 0|Reason 100001"}},
        {"StartConference Conf 0", {"Error CH -1|Reason 100001"}},
        {"SetChanInConference Conf 0|CH 1|Add 1", {"Error CH 1|Reason 100001"}},
        {"StopConference Conf 0", {"Error CH -1|Reason 100001"}},
        {"MessageText CH 0|Caller a|Callee b|Content hi", {"Error CH 0|Reason 100054"}},
    });
}

TEST_F(NetCmdExecutorsTest, ControlCommandsWithoutTheirControl) {
    // The field check comes before the search for the control: Str -- gives 100052, Str 123 gets
    // as far as the search and gives 100001. The other rows carry the fields they need and so end
    // in 100001 too.
    Run({
        {"PlayDTMF CH 0|Str --", {"Error CH 0|Reason 100052"}},
        {"PlayDTMF CH 0|Str 123", {"Error CH 0|Reason 100001"}},
        {"EnableDTMF CH 0|MaxDigit 4|MaxTime 5000", {"Error CH 0|Reason 100001"}},
        {"DisableDTMF CH 1", {"Error CH 1|Reason 100001"}},
        {"AddTone CH 0|Freq 440|MaxTime 100", {"Error CH 0|Reason 100001"}},
        {"ClearToneList CH 0", {"Error CH 0|Reason 100001"}},
        {"StartToneDetection CH 0", {"Error CH 0|Reason 100001"}},
        {"StopToneDetection CH 0", {"Error CH 0|Reason 100001"}},
        {"PlayAudio CH 0|File hello.wav", {"Error CH 0|Reason 100001"}},
        {"RecordAudio2 CH 1|File out.wav", {"Error CH 1|Reason 100001"}},
        {"AddAudio CH 0|File /nonexistent.wav", {"Error CH 0|Reason 100001"}},
        {"GetAudioStatus CH 1", {"Error CH 1|Reason 100001"}},
        {"StartMusicOnHold CH 0|File /tmp|Random 1", {"Error CH 0|Reason 100001"}},
        {"ConfPlayAudio CH 2|File hello.wav", {"Error CH 2|Reason 100001"}},
        {"GetConfAudioStatus CH 0", {"Error CH 0|Reason 100001"}},
        {"SendFax CH 0|File a.tif", {"Error CH 0|Reason 100001"}},
        {"ReceiveFax CH 1|File a.tif", {"Error CH 1|Reason 100001"}},
        {"AddFax CH 0|File a.tif", {"Error CH 0|Reason 100001"}},
        {"ClearFax CH 0", {"Error CH 0|Reason 100001"}},
        {"GetFaxStatus CH 0", {"Error CH 0|Reason 100001"}},
    });
}

} // namespace
