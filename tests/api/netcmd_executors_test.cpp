// The command executors driven by real command lines from a loopback client,
// over a scripted tree of two channels whose call controls dial and connect
// at once and go idle on Disconnect. Each case is a command and the event
// lines the client receives for it (before a following "GetStatus" is
// answered). These channels make no application controls, so the DTMF, tone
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

class NetCmdExecutorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(engine.Started());
        client = engine.Connect();
        ASSERT_TRUE(client);
        // Wider than the tree, so answers for missing channels are seen.
        ASSERT_EQ(Ask("Handle Begin -5|End 20"), Lines{});
    }

    Lines Ask(const std::string& command) { return engine.Ask(*client, command); }

    struct Case {
        const char* command;
        Lines answer;
    };

    void Run(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.command);
            EXPECT_EQ(Ask(c.command), c.answer);
        }
    }

    qztest::NetCmdEngine engine;
    std::unique_ptr<qztest::LineClient> client;
};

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

TEST_F(NetCmdExecutorsTest, NamesIgnoreCaseAndUnknownNamesAreIgnored) {
    Run({
        {"getchanstatus CH 1", {"Status CH 1|In 0"}},
        {"GETSTATUS CH 1", {"Status CH 1|In 0"}},
        {"Frobnicate CH 0", {}},
        {"SetDXAudioVolume CH 0|Speaker 3|Microphone 4", {}},
        {"GetChanStatus CH 9", {}},
        {"GetStatus CH 9", {}},
    });
}

TEST_F(NetCmdExecutorsTest, CommandsOnAnOfferedCall) {
    qztest::ScriptedCallControl* call = engine.Tree().Call(1);
    ASSERT_NE(call, nullptr);
    call->OnOffered("alice", "bob");
    EXPECT_EQ(client->ReadLine(), "Offered CH 1|Caller alice|Callee bob");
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

TEST_F(NetCmdExecutorsTest, HangUpOfADisconnectingCallResetsItWithoutAnswer) {
    qztest::ScriptedCallControl* call = engine.Tree().Call(0);
    call->SetCallee("bob");
    call->SetStatus(QZAPI::QZ_CALL_DISCONNECTING);
    EXPECT_EQ(Ask("HangUp CH 0"), Lines{});
    EXPECT_STREQ(call->GetCallee(), "");
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_DISCONNECTING);
}

TEST_F(NetCmdExecutorsTest, SetChanStatusIgnoresAValueThatIsNoCallState) {
    qztest::LogCapture log;
    Run({
        {"SetChanStatus CH 0|Status 42", {}},
        {"SetChanStatus CH 0|Status -1", {}},
        {"GetChanStatus CH 0", {"Status CH 0|In 0"}},
        {"SetChanStatus CH 0|Status 11", {}},
        {"GetChanStatus CH 0", {"Status CH 0|In 11"}},
        {"Make CH 0|Callee bob", {"Dialing CH 0|Caller |Callee bob", "Connected CH 0"}},
    });
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_ERROR, "unknown value 42"), 1u);
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_ERROR, "unknown value -1"), 1u);
}

TEST_F(NetCmdExecutorsTest, MakeStoresTheNextSequenceNumberAsConnectionId) {
    const int32_t before = QZAPI::NextCmdSequence();
    EXPECT_EQ(Ask("MakeEx CH 1|Callee bob|AuthPassword pw|DestPort 5070").size(), 2u);
    EXPECT_EQ(engine.Tree().Call(1)->GetConnectionId(), before + 1);
    EXPECT_EQ(engine.Tree().Call(1)->lastAuthPassword, "pw");
    EXPECT_EQ(engine.Tree().Call(1)->lastDestPort, 5070);
}

TEST_F(NetCmdExecutorsTest, ThrowingCommandIsLoggedWithItsSecretHiddenAndTheNextRuns) {
    qztest::LogCapture log;
    EXPECT_EQ(Ask("MakeEx CH 0|Callee throw|AuthPassword hunter2\nGetChanStatus CH 1"),
              Lines{"Status CH 1|In 0"});
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_ERROR, "********handleServerCmd reached exception. "
                                             "[MakeEx CH 0|Callee throw|AuthPassword ********]"),
              1u);
    EXPECT_FALSE(log.Contains("hunter2"));
}

TEST_F(NetCmdExecutorsTest, VoiceActivityAndVideoNeedTheCallControl) {
    Run({
        {"EnableVAD CH 1", {}},
        {"EnableVAD CH 5", {"Error CH 5|Reason 100001"}},
        {"PlayAndRecordVideo CH 5|IN a|OUT b", {}},
        {"StopVideo CH 5|FLAG 1", {}},
    });
    EXPECT_EQ(engine.Tree().Call(1)->IsVADEnabled(), 1);
    EXPECT_EQ(Ask("DisableVAD CH 1"), Lines{});
    EXPECT_EQ(engine.Tree().Call(1)->IsVADEnabled(), 0);
}

TEST_F(NetCmdExecutorsTest, ChannelConnectionsAnswerWithTheFirstChannel) {
    Run({
        {"DuplexConnect CH1 0|CH2 1", {}},
        {"DuplexConnect CH1 1", {}},
        {"DuplexConnect CH1 -1|CH2 1", {}},
        {"DuplexConnect CH1 -1|CH2 -1", {"Error CH -1|Reason 100001"}},
        {"DuplexConnect CH1 0|CH2 9", {"Error CH 0|Reason 100001"}},
        {"DuplexDisconnect CH1 9|CH2 1", {}},
        {"DuplexDisconnect CH1 9|CH2 8", {"Error CH 9|Reason 100001"}},
        {"HalfConnect CH1 0|CH2 1", {}},
        {"HalfConnect CH1 0", {"Error CH 0|Reason 100001"}},
        {"HalfDisconnect CH1 1|CH2 0", {}},
        {"RTPDuplexConnect CH1 0|CH2 1", {}},
        {"RTPDuplexConnect CH1 0|CH2 -1", {"Error CH 0|Reason 100001"}},
        {"RTPDuplexDisconnect CH1 3|CH2 1", {"Error CH 3|Reason 100001"}},
    });
}

TEST_F(NetCmdExecutorsTest, ServerCommandsOfTheBaseServer) {
    Run({
        // The base server has no local sound card: its operations answer 0.
        {"StartDXAudio CH 0", {"Error CH 0|Reason 100034"}},
        {"StopDXAudio CH 1", {"Error CH 1|Reason 100035"}},
        {"ResetDXAudio CH 1", {"Error CH 1|Reason 100041"}},
        // No accounts, no rooms, no messages: nothing to answer.
        {"GetRegStatus CH 0", {}},
        {"StartConference Conf 0", {}},
        {"SetChanInConference Conf 0|CH 1|Add 1", {}},
        {"StopConference Conf 0", {}},
        {"MessageText CH 0|Caller a|Callee b|Content hi", {}},
    });
}

TEST_F(NetCmdExecutorsTest, ControlCommandsWithoutTheirControl) {
    Run({
        {"PlayDTMF CH 0|Str --", {}},
        {"PlayDTMF CH 0|Str 123", {"Error CH 0|Reason 100001"}},
        {"EnableDTMF CH 0|MaxDigit 4|MaxTime 5000", {"Error CH 0|Reason 100001"}},
        {"DisableDTMF CH 1", {"Error CH 1|Reason 100001"}},
        {"AddTone CH 0|Freq 440|MaxTime 100", {}},
        {"ClearToneList CH 0", {}},
        {"StartToneDetection CH 0", {}},
        {"StopToneDetection CH 0", {}},
        {"PlayAudio CH 0|File hello.wav", {"Error CH 0|Reason 100001"}},
        {"RecordAudio2 CH 1|File out.wav", {"Error CH 1|Reason 100001"}},
        {"AddAudio CH 0|File /nonexistent.wav", {"Error CH 0|Reason 100001"}},
        {"GetAudioStatus CH 1", {"Error CH 1|Reason 100001"}},
        {"StartMusicOnHold CH 0|File /tmp|Random 1", {"Error CH 0|Reason 100001"}},
        {"ConfPlayAudio CH 2|File hello.wav", {"Error CH 2|Reason 100001"}},
        {"GetConfAudioStatus CH 0", {"Error CH 0|Reason 100001"}},
        {"SendFax CH 0|File a.tif", {"Error CH 0|Reason 100001"}},
        {"ReceiveFax CH 1|File a.tif", {"Error CH 1|Reason 100001"}},
        {"AddFax CH 0|File a.tif", {}},
        {"ClearFax CH 0", {}},
        {"GetFaxStatus CH 0", {}},
    });
}

} // namespace
