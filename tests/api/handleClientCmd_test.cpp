// handleClientCmd: each event line reaches its receiver with the fields the
// line carries and the client-side defaults for the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/handleClientCmd.h"
#include "support/RecordingReceiver.h"

namespace {

// Runs each line through the handler and compares the receiver's recorded call as text, so a wrong
// receiver, a swapped argument or a missing default shows up as a different string.
TEST(HandleClientCmd, EveryEventLineReachesItsReceiver) {
    struct Case {
        const char* line;
        const char* call; // "" when no receiver runs
    };
    // DSP picks the receiver of the audio events: 0 is the channel's, 1 the conference room's, and
    // with 2 none runs. Key codes arrive as characters from their low byte: 305 is 256 + 49, which
    // gives "1". A Status line with CH reports that channel as both first and last, while one with
    // Begin and End carries no In and so reports status 0.
    const Case cases[] = {
        {"Connected CH 3", "Connected ch=3"},
        {"Offered CH 1|Caller a|Callee b",
         "Offered ch=1 caller=\"a\" callee=\"b\" dest=\"\" via=\"\" ip=\"\" port=0"},
        {"Offered CH 1|Caller a|Callee b|DestAddr d|ViaAddr v|IP 10.0.0.1|Port 5062",
         "Offered ch=1 caller=\"a\" callee=\"b\" dest=\"d\" via=\"v\" ip=\"10.0.0.1\" port=5062"},
        {"Idle CH 2|CODE 486|DESC Busy Here", "Idle ch=2 code=486 text=\"Busy Here\""},
        {"Idle CH 2", "Idle ch=2 code=0 text=\"\""},
        {"Dialing CH 0|Caller a|Callee b", "Dialing ch=0 caller=\"a\" callee=\"b\""},
        {"Ringing CH 0", "Ringing ch=0"},
        {"SessionProgress CH 0", "SessionProgress ch=0"},
        {"Holding CH 0|Status 1", "Holding ch=0 status=1"},
        {"Transfering CH 0|Callee c|CallID i|From f|To t",
         "Transfering ch=0 target=\"c\" call-id=\"i\" from-tag=\"f\" to-tag=\"t\""},
        {"AudioPlayDone DSP 0|CH 1|Reason 3", "AudioPlayDone ch=1 reason=3 digits=\"\""},
        {"AudioPlayDone DSP 1|CH 2|Reason 1|DTMF 12",
         "ConfAudioPlayDone room=2 reason=1 digits=\"12\""},
        {"AudioPlayDone DSP 2|CH 0|Reason 3", ""},
        {"AudioRecordDone DSP 0|CH 1|Reason 4|DTMF #",
         "AudioRecordDone ch=1 reason=4 digits=\"#\""},
        {"AudioRecordDone DSP 1|CH 1|Reason 4", "ConfAudioRecordDone room=1 reason=4 digits=\"\""},
        {"AudioStatus DSP 0|CH 1|RESOURCE 2|Status 1|BytesDone 4294967295",
         "AudioStatus ch=1 resource=2 status=1 bytes=4294967295"},
        {"AudioStatus DSP 1|CH 0|RESOURCE 0|Status 0|BytesDone 0",
         "ConfAudioStatus room=0 resource=0 status=0 bytes=0"},
        {"AudioStatus DSP 2|CH 0|RESOURCE 0|Status 0|BytesDone 0", ""},
        {"DTMFDone CH 1|Reason 1|DTMF 123", "DTMFDone ch=1 reason=1 digits=\"123\""},
        {"FaxDone CH 1|Pages 3|Error 0|RemoteFax 1|FaxID x", "FaxDone ch=1"},
        {"FaxStatus CH 1|Status 2", "FaxStatus ch=1 status=2"},
        {"DTMFKeyDown CH 1|Key 305|Ticks 4000000000",
         "DTMFKeyDown ch=1 key=\"1\" ticks=4000000000"},
        {"DTMFKeyUp CH 1|Key 35|Ticks 7", "DTMFKeyUp ch=1 key=\"#\" ticks=7"},
        {"ToneDetected CH 1|Freq 440", "ToneDetected ch=1 freq=440"},
        {"RegStatus CH 0|Status 1|RegTime 3600", "RegStatus account=0 status=1 time=3600"},
        {"SubscribeStatus CH 0|Status 0|RegTime 60", "SubscribeStatus account=0 status=0 time=60"},
        {"Status CH 1|In 5", "Status first=1 last=1 status=5"},
        {"Status Begin 0|End 1", "Status first=0 last=1 status=0"},
        {"Error CH 7|Reason 100001", "Error ch=7 reason=100001"},
        {"NotifyPresence CH 2|MsgWaiting y|MsgAccount a|VoiceMsg 1/2",
         "NotifyPresence id=2 state=\"y\" type=\"a\" content=\"1/2\""},
        {"NotifySMS MsgWaiting yes|MsgAccount a|VoiceMsg 2/8",
         "NotifySMS waiting=\"yes\" account=\"a\" voice=\"2/8\""},
        {"DXAudioStatus CH 0|Status 1|File f.wav", "DXAudioStatus ch=0 status=1 file=\"f.wav\""},
        {"MessageText CH 1|Caller a|Callee b|Content hi",
         "MessageText ch=1 from=\"a\" to=\"b\" dest=\"\" via=\"\" content=\"hi\""},
        {"MessageTextDelivered CH 0|Code 200|Txt OK",
         "MessageTextDelivered ch=0 code=200 text=\"OK\""},
        {"connected ch 3", "Connected ch=-1"}, // names ignore case, keys do not
        {"Bogus CH 1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The receiver registers itself when it is constructed and starts with no calls, so one
        // per case keeps the cases apart.
        qztest::RecordingReceiver receiver;
        // The result is true even when no receiver runs, as for an unknown name or DSP 2; it tells
        // that a line was handed over, not that an event was recognised.
        EXPECT_TRUE(QZAPI::handleClientCmd(c.line));
        // An empty `call` must become an empty list, not a list holding one empty string.
        const std::vector<std::string> expected =
            c.call[0] != '\0' ? std::vector<std::string>{c.call} : std::vector<std::string>{};
        EXPECT_EQ(receiver.Calls(), expected);
    }
}

TEST(HandleClientCmd, AnswersFalseForAnEmptyLineOrWithoutAReceiver) {
    // This has to come before the receiver is constructed: the line is valid, so the missing
    // receiver is the reason for false.
    EXPECT_FALSE(QZAPI::handleClientCmd("Connected CH 1"));
    qztest::RecordingReceiver receiver;
    EXPECT_FALSE(QZAPI::handleClientCmd(""));
    EXPECT_TRUE(receiver.Calls().empty());
}

// The second receiver takes over the registration while the first still exists. Destroying the
// first must not clear an entry that is no longer its own, or later events would reach nobody.
TEST(HandleClientCmd, TheLatestReceiverStaysRegisteredWhenAnEarlierOneGoes) {
    auto first = std::make_unique<qztest::RecordingReceiver>();
    qztest::RecordingReceiver second;
    first.reset();
    EXPECT_EQ(QZAPI::GetGlobalEventInterface(), &second);
    EXPECT_TRUE(QZAPI::handleClientCmd("Ringing CH 1"));
    EXPECT_EQ(second.Calls(), std::vector<std::string>{"Ringing ch=1"});
}

} // namespace
