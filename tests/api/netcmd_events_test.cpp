// The event-line writers: the exact line each writes, its routing channel,
// and that text from outside can neither add a field nor run past the line
// feed. Lines are read by a loopback client whose range is channels 0 to 3
// of a scripted tree of two channels.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/NetCmdFields.h"
#include "api/netcmd_events.h"
#include "support/NetCmdEngine.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZEventLineWriter.h"

namespace {

using namespace QZAPI;
using Lines = std::vector<std::string>;

// Gives each test a running engine and one client that has asked for channels 0 to 3. The tests
// call the writers directly and compare what arrives at the client.
class NetCmdEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(engine.Started());
        client = engine.Connect();
        ASSERT_TRUE(client);
        // Sets the range of channels whose events this client gets. The empty answer shows that
        // the command itself writes no line to it.
        ASSERT_EQ(engine.Ask(*client, "Handle Begin 0|End 3"), Lines{});
    }

    // What the client receives for the writes (up to a sync line).
    Lines Received(const std::function<void()>& write) {
        // The writes come before the sync line that Ask waits for, so their lines are in the
        // result and a line that was not sent shows as missing without a timeout.
        write();
        return engine.Ask(*client, "");
    }

    // Declared before the client so that it is destroyed after it: the client disconnects while
    // the engine still exists.
    qztest::NetCmdEngine engine;
    std::unique_ptr<qztest::LineClient> client;
};

TEST_F(NetCmdEventsTest, EachWriterWritesItsLine) {
    struct Case {
        std::function<void()> write;
        const char* line;
    };
    // A null text leaves its field out, while an empty address is written with no value, as
    // `ViaAddr ` shows. Port 0 and empty DTMF digits or fax id leave out their fields. Key 305
    // goes out as 49, its low byte.
    const Case cases[] = {
        {[] { SendEvent_Connected(1); }, "Connected CH 1"},
        {[] { SendEvent_Dialing(1, "alice", "bob"); }, "Dialing CH 1|Caller alice|Callee bob"},
        {[] { SendEvent_Ringing(1); }, "Ringing CH 1"},
        {[] { SendEvent_SessionProgress(1); }, "SessionProgress CH 1"},
        {[] { SendEvent_Offered(1, "a", "b", nullptr, nullptr, nullptr, 0); },
         "Offered CH 1|Caller a|Callee b"},
        {[] { SendEvent_Offered(1, "a", "b", "sip:b@x", "", "10.0.0.1", 5062); },
         "Offered CH 1|Caller a|Callee b|DestAddr sip:b@x|ViaAddr |IP 10.0.0.1|Port 5062"},
        {[] { SendEvent_Idle(1, 486, "Busy Here"); }, "Idle CH 1|CODE 486|DESC Busy Here"},
        {[] { SendEvent_Holding(1, 2); }, "Holding CH 1|Status 2"},
        {[] { SendEvent_Transfering(1, "carol", "id@h", "f1", "t1"); },
         "Transfering CH 1|Callee carol|CallID id@h|From f1|To t1"},
        {[] { SendEvent_AudioPlayDone(0, 1, 3, ""); }, "AudioPlayDone DSP 0|CH 1|Reason 3"},
        {[] { SendEvent_AudioPlayDone(1, 2, 1, "12#"); },
         "AudioPlayDone DSP 1|CH 2|Reason 1|DTMF 12#"},
        {[] { SendEvent_AudioRecordDone(0, 1, 4, nullptr); },
         "AudioRecordDone DSP 0|CH 1|Reason 4"},
        {[] { SendEvent_AudioStatus(0, 1, 2, 1, 4294967295u); },
         "AudioStatus DSP 0|CH 1|RESOURCE 2|Status 1|BytesDone 4294967295"},
        {[] { SendEvent_DXAudioStatus(1, 1, "/tmp/a.wav"); },
         "DXAudioStatus CH 1|Status 1|File /tmp/a.wav"},
        {[] { SendEvent_DTMFDone(1, 2, "9"); }, "DTMFDone CH 1|Reason 2|DTMF 9"},
        {[] { SendEvent_DTMFDone(1, 0, ""); }, "DTMFDone CH 1|Reason 0"},
        {[] { SendEvent_DTMFKeyDown(1, 305, 4000000000u); },
         "DTMFKeyDown CH 1|Key 49|Ticks 4000000000"},
        {[] { SendEvent_DTMFKeyUp(1, '#', 7); }, "DTMFKeyUp CH 1|Key 35|Ticks 7"},
        {[] { SendEvent_ToneDetected(1, 440); }, "ToneDetected CH 1|Freq 440"},
        {[] { SendEvent_FaxDone(1, 3, 0, true, ""); }, "FaxDone CH 1|Pages 3|Error 0|RemoteFax 1"},
        {[] { SendEvent_FaxDone(1, 3, 0, false, "id7"); },
         "FaxDone CH 1|Pages 3|Error 0|RemoteFax 0|FaxID id7"},
        {[] { SendEvent_FaxStatus(1, 2); }, "FaxStatus CH 1|Status 2"},
        {[] { SendEvent_Error(1, 100012); }, "Error CH 1|Reason 100012"},
        {[] { SendEvent_ChanStatus(1, 5); }, "Status CH 1|In 5"},
        {[] { SendEvent_StatusRange(5); }, "Status Begin 0|End 5"},
        {[] { SendEvent_RegStatus(5, 1, 3600); }, "RegStatus CH 5|Status 1|RegTime 3600"},
        {[] { SendEvent_SubscribeStatus(5, 0, 60); }, "SubscribeStatus CH 5|Status 0|RegTime 60"},
        {[] { SendEvent_MessageTextDelivered(9, 200, "OK"); },
         "MessageTextDelivered CH 9|Code 200|Txt OK"},
        // A peer's reason phrase cannot add a field of its own.
        {[] { SendEvent_MessageTextDelivered(9, 200, "OK|CH 7\r\n"); },
         "MessageTextDelivered CH 9|Code 200|Txt OK CH 7  "},
        {[] { SendEvent_NotifySMS("yes", "sip:vm@x", "2/8"); },
         "NotifySMS MsgWaiting yes|MsgAccount sip:vm@x|VoiceMsg 2/8"},
        {[] { SendEvent_NotifyPresence(9, "no", "a", "0/0"); },
         "NotifyPresence CH 9|MsgWaiting no|MsgAccount a|VoiceMsg 0/0"},
        {[] { SendEvent_MessageText(1, "a", "b", nullptr, "via", "hello there"); },
         "MessageText CH 1|Caller a|Callee b|ViaAddr via|Content hello there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Received(c.write), Lines{c.line});
    }
}

TEST_F(NetCmdEventsTest, LinesGoToTheirRoutingChannel) {
    // Outside the client's range 0 to 3: channel events of 7 and -1.
    EXPECT_EQ(Received([] {
                  // All three name a channel outside the range, so an empty result shows that
                  // routing goes by that number.
                  SendEvent_Connected(7);
                  SendEvent_Error(-1, 100001);
                  SendEvent_MessageText(7, "a", "b", nullptr, nullptr, nullptr);
              }),
              Lines{});
    // Routed as channel 0 whatever number they carry.
    EXPECT_EQ(
        Received([] {
            // Channel 7 is outside the client's range, so these lines can arrive only if the
            // number written in them is not the one used for routing.
            SendEvent_RegStatus(7, 1, 0);
            SendEvent_MessageTextDelivered(7, 404, "no");
        }),
        (Lines{"RegStatus CH 7|Status 1|RegTime 0", "MessageTextDelivered CH 7|Code 404|Txt no"}));
}

TEST_F(NetCmdEventsTest, OutsideTextCannotAddAFieldOrALine) {
    const Lines lines = Received([] {
        // The caller text tries to add a field and the callee text a whole second line. The bar,
        // the carriage return and the line feed each become one blank, hence the two blanks after
        // `bob`.
        SendEvent_Offered(1, "\"x|CH 0\" <sip:a@b>", "bob\r\nConnected CH 0", nullptr, nullptr,
                          nullptr, 0);
    });
    ASSERT_EQ(lines, Lines{"Offered CH 1|Caller \"x CH 0\" <sip:a@b>|Callee bob  Connected CH 0"});
    // Reads the line back as a client would: CH must still be 1, not the 0 hidden in both texts.
    NetCmdFields fields = NetCmdClientDefaults();
    EXPECT_EQ(ParseNetCmdLine(lines[0], fields), "Offered");
    EXPECT_EQ(fields.GetInt("CH"), 1);
    // The literal is split because a hex escape takes every hex digit that follows, and `c` is
    // one.
    EXPECT_EQ(SanitizeEventValue("a\tb\x7f"
                                 "c\x01|"),
              "a b c  ");
}

TEST_F(NetCmdEventsTest, OverLongLineIsCutBeforeItsLineFeed) {
    const std::string huge(3000, 'x');
    const Lines lines = Received([&] {
        SendEvent_Idle(1, 500, huge.c_str());
        SendEvent_Offered(1, "a", "b", huge.c_str(), huge.c_str(), huge.c_str(), 5060);
    });
    // The second line is limited by its fields, not by its whole length. The 255 characters of a
    // field include the bar and the key, so DestAddr keeps 245 of its value, ViaAddr 246 and IP
    // 251. The port still fits after them.
    ASSERT_EQ(lines.size(), 2u);
    // The 24 characters up to the value leave room for 998 of the 3000.
    EXPECT_EQ(lines[0].size(), 1022u);
    EXPECT_EQ(lines[0].substr(0, 24), "Idle CH 1|CODE 500|DESC ");
    // Each optional field is cut to 255 characters.
    EXPECT_EQ(lines[1], "Offered CH 1|Caller a|Callee b|DestAddr " + std::string(255 - 10, 'x') +
                            "|ViaAddr " + std::string(255 - 9, 'x') + "|IP " +
                            std::string(255 - 4, 'x') + "|Port 5060");
}

TEST_F(NetCmdEventsTest, CutNeverSplitsACharacter) {
    std::string text;
    while (text.size() < 1100)
        text += "\xc3\xa9"; // é
    // The two-digit code matters: it makes the text before the value 23 bytes long, which leaves
    // 999 for two-byte characters. 499 of them fit, and 23 + 998 gives 1021. A three-digit code
    // would leave an even number and never test the cut.
    const Lines lines = Received([&] { SendEvent_Idle(1, 10, text.c_str()); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 1021u); // 1022 would end inside a character
    // 0xc3 is the first byte of the pair, so a line ending in it would hold half a character. The
    // cast is needed because a signed char would compare as a negative number.
    EXPECT_NE(static_cast<unsigned char>(lines[0].back()), 0xc3);
}

// Both events begin a new call on the channel, so the cause left by the previous one must not be
// reported for it.
TEST_F(NetCmdEventsTest, DialingAndOfferedClearTheIdleCause) {
    QZAPI::CQZCallControl* call = engine.Tree().Call(1);
    call->SetIdleCause(486, "Busy");
    EXPECT_EQ(Received([] { SendEvent_Dialing(1, "a", "b"); }).size(), 1u);
    EXPECT_EQ(call->GetIdleCauseCode(), 0);
    EXPECT_STREQ(call->GetIdleCauseText(), "");
    // Set again because the Dialing event has just cleared it; otherwise the check after Offered
    // would pass without Offered doing anything.
    call->SetIdleCause(486, "Busy");
    EXPECT_EQ(Received([] { SendEvent_Offered(1, "a", "b", nullptr, nullptr, nullptr, 0); }).size(),
              1u);
    EXPECT_EQ(call->GetIdleCauseCode(), 0);
}

// The object model reaches the event lines through this registered interface, not the free
// functions, so its lines must arrive in the same form and in call order.
TEST_F(NetCmdEventsTest, TheObjectModelWritesThroughTheRegisteredWriter) {
    CQZEventLineWriter* writer = GetActiveEventLineWriter();
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(Received([&] {
                  writer->SendEvent_Ringing(1);
                  writer->SendEvent_NotifySMS("yes", "a", "1/1");
              }),
              (Lines{"Ringing CH 1", "NotifySMS MsgWaiting yes|MsgAccount a|VoiceMsg 1/1"}));
}

} // namespace
