// handleClientCmd: each event line reaches its receiver with the fields the
// line carries and the client-side defaults for the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/handleClientCmd.h"
#include "support/RecordingReceiver.h"

namespace {

TEST(HandleClientCmd, EveryEventLineReachesItsReceiver) {
    struct Case {
        const char* line;
        const char* call; // "" when no receiver runs
    };
    const Case cases[] = {
        {"Connected CH 3", "On_RecvConnected 3"},
        {"Offered CH 1|Caller a|Callee b", "On_RecvOffered 1|a|b||||0"},
        {"Offered CH 1|Caller a|Callee b|DestAddr d|ViaAddr v|IP 10.0.0.1|Port 5062",
         "On_RecvOffered 1|a|b|d|v|10.0.0.1|5062"},
        {"Idle CH 2|CODE 486|DESC Busy Here", "On_RecvIdle 2|486|Busy Here"},
        {"Idle CH 2", "On_RecvIdle 2|0|"},
        {"Dialing CH 0|Caller a|Callee b", "On_RecvDialing 0|a|b"},
        {"Ringing CH 0", "On_RecvRinging 0"},
        {"SessionProgress CH 0", "On_RecvSessionProgress 0"},
        {"Holding CH 0|Status 1", "On_RecvHolding 0|1"},
        {"Transfering CH 0|Callee c|CallID i|From f|To t", "On_RecvTransfering 0|c|i|f|t"},
        {"AudioPlayDone DSP 0|CH 1|Reason 3", "On_RecvAudioPlayDone 1|3|"},
        {"AudioPlayDone DSP 1|CH 2|Reason 1|DTMF 12", "On_RecvConfAudioPlayDone 2|1|12"},
        {"AudioPlayDone DSP 2|CH 0|Reason 3", ""},
        {"AudioRecordDone DSP 0|CH 1|Reason 4|DTMF #", "On_RecvAudioRecordDone 1|4|#"},
        {"AudioRecordDone DSP 1|CH 1|Reason 4", "On_RecvConfAudioRecordDone 1|4|"},
        {"AudioStatus DSP 0|CH 1|RESOURCE 2|Status 1|BytesDone 4294967295",
         "On_RecvAudioStatus 1|2|1|4294967295"},
        {"AudioStatus DSP 1|CH 0|RESOURCE 0|Status 0|BytesDone 0",
         "On_RecvConfAudioStatus 0|0|0|0"},
        {"AudioStatus DSP 2|CH 0|RESOURCE 0|Status 0|BytesDone 0", ""},
        {"DTMFDone CH 1|Reason 1|DTMF 123", "On_RecvDTMFDone 1|1|123"},
        {"FaxDone CH 1|Pages 3|Error 0|RemoteFax 1|FaxID x", "On_RecvFaxDone 1"},
        {"FaxStatus CH 1|Status 2", "On_RecvFaxStatus 1|2"},
        {"DTMFKeyDown CH 1|Key 305|Ticks 4000000000", "On_RecvDTMFKeyDown 1|49|4000000000"},
        {"DTMFKeyUp CH 1|Key 35|Ticks 7", "On_RecvDTMFKeyUp 1|35|7"},
        {"ToneDetected CH 1|Freq 440", "On_RecvToneDetected 1|440"},
        {"RegStatus CH 0|Status 1|RegTime 3600", "On_RecvRegStatus 0|1|3600"},
        {"SubscribeStatus CH 0|Status 0|RegTime 60", "On_RecvSubscribeStatus 0|0|60"},
        {"Status CH 1|In 5", "On_RecvStatus 1|1|5"},
        {"Status Begin 0|End 1", "On_RecvStatus 0|1|0"},
        {"Error CH 7|Reason 100001", "On_RecvError 7|100001"},
        {"NotifyPresence CH 2|MsgWaiting y|MsgAccount a|VoiceMsg 1/2",
         "On_RecvNotifyPresence 2|y|a|1/2"},
        {"NotifySMS MsgWaiting yes|MsgAccount a|VoiceMsg 2/8", "On_RecvNotifySMS yes|a|2/8"},
        {"DXAudioStatus CH 0|Status 1|File f.wav", "On_RecvDXAudioStatus 0|1|f.wav"},
        {"MessageText CH 1|Caller a|Callee b|Content hi", "On_RecvMessageText 1|a|b|||hi"},
        {"MessageTextDelivered CH 0|Code 200|Txt OK", "On_RecvMessageTextDelivered 0|200|OK"},
        {"connected ch 3", "On_RecvConnected -1"}, // names ignore case, keys do not
        {"Bogus CH 1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        qztest::RecordingReceiver receiver;
        EXPECT_TRUE(QZAPI::handleClientCmd(c.line));
        const std::vector<std::string> expected =
            c.call[0] != '\0' ? std::vector<std::string>{c.call} : std::vector<std::string>{};
        EXPECT_EQ(receiver.Calls(), expected);
    }
}

TEST(HandleClientCmd, AnswersFalseForAnEmptyLineOrWithoutAReceiver) {
    EXPECT_FALSE(QZAPI::handleClientCmd("Connected CH 1"));
    qztest::RecordingReceiver receiver;
    EXPECT_FALSE(QZAPI::handleClientCmd(""));
    EXPECT_TRUE(receiver.Calls().empty());
}

TEST(HandleClientCmd, TheLatestReceiverStaysRegisteredWhenAnEarlierOneGoes) {
    auto first = std::make_unique<qztest::RecordingReceiver>();
    qztest::RecordingReceiver second;
    first.reset();
    EXPECT_EQ(QZAPI::GetGlobalEventInterface(), &second);
    EXPECT_TRUE(QZAPI::handleClientCmd("Ringing CH 1"));
    EXPECT_EQ(second.Calls(), std::vector<std::string>{"On_RecvRinging 1"});
}

} // namespace
