// Command writers: the exact line of every form, the optional fields, the
// refusal of values that would split a field or a line, and the length limit.

#include "api/netcmd_writers.h"

#include <gtest/gtest.h>

#include <string>

#include "api/NetCmdFields.h"
#include "support/log_capture.h"

namespace {

using namespace QZAPI;

// Each writer returns one complete line ending in a line feed, or an empty string when it refuses.
// An empty or null Caller is left out, as is a DestPort of 0, but CODE, MaxTime and BeginByte are
// written even when 0, and DESC, Header and Footer even when empty. DuplexConnect drops a negative
// side and writes the other as CH1, so (-1, 2) gives "CH1 2"; with both negative it refuses.
// HalfConnect refuses as soon as one side is negative. GetStatus with -1 omits the channel.
TEST(NetCmdWriters, WriteTheProtocolForms) {
    struct Case {
        std::string got;
        const char* want;
    } cases[] = {
        {NetCmdMake(1, "200", "100"), "Make CH 1|Caller 200|Callee 100\n"},
        {NetCmdMake(1, "", "100"), "Make CH 1|Callee 100\n"},
        {NetCmdMake(1, nullptr, "100"), "Make CH 1|Callee 100\n"},
        {NetCmdMakeEx(2, "", "100", "sip:100@h", "", "bob", "pw", "10.0.0.1", 5062),
         "MakeEx CH 2|Callee 100|URI sip:100@h|AuthName bob|AuthPassword pw|DestIP 10.0.0.1|"
         "DestPort 5062\n"},
        {NetCmdMakeEx(2, "7", "100", "", "c", "", "", "", 0), "MakeEx CH 2|Caller 7|Callee 100|Contact c\n"},
        {NetCmdAnswer(3), "Answer CH 3\n"},
        {NetCmdAccept(3), "Accept CH 3\n"},
        {NetCmdRing(3), "Ring CH 3\n"},
        {NetCmdHold(3), "Hold CH 3\n"},
        {NetCmdSessionProgress(1, "ring.wav"), "SessionProgress CH 1|File ring.wav\n"},
        {NetCmdSessionProgress(1, ""), "SessionProgress CH 1\n"},
        {NetCmdHangUp(0, 486, "Busy Here"), "HangUp CH 0|CODE 486|DESC Busy Here\n"},
        {NetCmdHangUp(0, 0, ""), "HangUp CH 0|CODE 0|DESC \n"},
        {NetCmdTransfer(1, "300"), "Transfer CH 1|Callee 300\n"},
        {NetCmdTransferEx(1, "300", 2), "TransferEx CH 1|Callee 300|CH1 2\n"},
        {NetCmdRedirect(1, "300", "302", "Moved"), "Redirect CH 1|Callee 300|RespCode 302|RespText Moved\n"},
        {NetCmdPlayAudio(1, "a.wav", 1, "#", 30, 0),
         "PlayAudio CH 1|File a.wav|MaxDigit 1|TermStr #|MaxTime 30|BeginByte 0\n"},
        {NetCmdPlayAudio(1, "a.wav", 0, "", 0, 4294967295u),
         "PlayAudio CH 1|File a.wav|MaxDigit 0|MaxTime 0|BeginByte 4294967295\n"},
        {NetCmdRecordAudio(1, "r.wav", 0, "", 60, 0), "RecordAudio CH 1|File r.wav|MaxDigit 0|MaxTime 60|BeginByte 0\n"},
        {NetCmdRecordAudio2(1, "r.wav", 2, "*", 60, 8), "RecordAudio2 CH 1|File r.wav|MaxDigit 2|TermStr *|MaxTime 60|BeginByte 8\n"},
        {NetCmdAddAudio(1, "b.wav", 44), "AddAudio CH 1|File b.wav|BeginByte 44\n"},
        {NetCmdClearAudio(1), "ClearAudio CH 1\n"},
        {NetCmdStopAudio(1), "StopAudio CH 1\n"},
        {NetCmdGetAudioStatus(1), "GetAudioStatus CH 1\n"},
        {NetCmdSetAudioFormat(1, 1, 8000, 16), "SetAudioFormat CH 1|CODE 1|SAMPLE 8000|BIT 16\n"},
        {NetCmdConfPlayAudio(0, "m.wav", 0, "", 0, 0), "ConfPlayAudio CH 0|File m.wav|MaxDigit 0|MaxTime 0|BeginByte 0\n"},
        {NetCmdConfRecordAudio(0, "c.wav", 0, "#", 5, 0), "ConfRecordAudio CH 0|File c.wav|MaxDigit 0|TermStr #|MaxTime 5|BeginByte 0\n"},
        {NetCmdConfRecordAudio2(0, "c.wav", 0, "", 5, 0), "ConfRecordAudio2 CH 0|File c.wav|MaxDigit 0|MaxTime 5|BeginByte 0\n"},
        {NetCmdConfAddAudio(0, "d.wav", 0), "ConfAddAudio CH 0|File d.wav|BeginByte 0\n"},
        {NetCmdConfClearAudio(0), "ConfClearAudio CH 0\n"},
        {NetCmdConfStopAudio(0), "ConfStopAudio CH 0\n"},
        {NetCmdGetConfAudioStatus(0), "GetConfAudioStatus CH 0\n"},
        {NetCmdConfSetAudioFormat(0, 7, 8000, 8), "ConfSetAudioFormat CH 0|CODE 7|SAMPLE 8000|BIT 8\n"},
        {NetCmdStartMusicOnHold(1, "/music", 1, 0), "StartMusicOnHold CH 1|File /music|Random 1|MaxTime 0\n"},
        {NetCmdStopMusicOnHold(1), "StopMusicOnHold CH 1\n"},
        {NetCmdStartDXAudio(1), "StartDXAudio CH 1\n"},
        {NetCmdStopDXAudio(1), "StopDXAudio CH 1\n"},
        {NetCmdResetDXAudio(1), "ResetDXAudio CH 1\n"},
        {NetCmdSetDXAudioVolume(1, 50, 60), "SetDXAudioVolume CH 1|Speaker 50|Microphone 60\n"},
        {NetCmdSendFax(1, "f.tif", "h", "f"), "SendFax CH 1|File f.tif|Header h|Footer f\n"},
        {NetCmdReceiveFax(1, "f.tif", "", ""), "ReceiveFax CH 1|File f.tif|Header |Footer \n"},
        {NetCmdGetFaxStatus(1), "GetFaxStatus CH 1\n"},
        {NetCmdClearFax(1), "ClearFax CH 1\n"},
        {NetCmdAddFax(1, "g.tif"), "AddFax CH 1|File g.tif\n"},
        {NetCmdDuplexConnect(1, 2), "DuplexConnect CH1 1|CH2 2\n"},
        {NetCmdDuplexConnect(-1, 2), "DuplexConnect CH1 2\n"},
        {NetCmdDuplexDisconnect(4, -1), "DuplexDisconnect CH1 4\n"},
        {NetCmdRTPDuplexConnect(1, 2), "RTPDuplexConnect CH1 1|CH2 2\n"},
        {NetCmdRTPDuplexDisconnect(-1, 0), "RTPDuplexDisconnect CH1 0\n"},
        {NetCmdDuplexConnect(-1, -1), ""},
        {NetCmdDuplexConnect(-2, -5), ""},
        {NetCmdHalfConnect(1, 2), "HalfConnect CH1 1|CH2 2\n"},
        {NetCmdHalfConnect(-1, 2), ""},
        {NetCmdHalfDisconnect(0, 0), "HalfDisconnect CH1 0|CH2 0\n"},
        {NetCmdPlayDTMF(1, "123#"), "PlayDTMF CH 1|Str 123#\n"},
        {NetCmdEnableDTMF(1, 0, "", 0), "EnableDTMF CH 1|MaxDigit 0|MaxTime 0\n"},
        {NetCmdEnableDTMF(1, 4, "#", 10), "EnableDTMF CH 1|MaxDigit 4|TermStr #|MaxTime 10\n"},
        {NetCmdDisableDTMF(1), "DisableDTMF CH 1\n"},
        {NetCmdEnableVAD(1), "EnableVAD CH 1\n"},
        {NetCmdDisableVAD(1), "DisableVAD CH 1\n"},
        {NetCmdClearToneList(1), "ClearToneList CH 1\n"},
        {NetCmdStartToneDetection(1), "StartToneDetection CH 1\n"},
        {NetCmdStopToneDetection(1), "StopToneDetection CH 1\n"},
        {NetCmdAddTone(1, 1000, 500), "AddTone CH 1|Freq 1000|MaxTime 500\n"},
        {NetCmdGetStatus(-1), "GetStatus\n"},
        {NetCmdGetStatus(5), "GetStatus CH 5\n"},
        {NetCmdGetChanStatus(5), "GetChanStatus CH 5\n"},
        {NetCmdSetChanStatus(5, 2), "SetChanStatus CH 5|Status 2\n"},
        {NetCmdGetRegStatus(0), "GetRegStatus CH 0\n"},
        {NetCmdHandle(0, 1), "Handle Begin 0|End 1\n"},
        {NetCmdStartConference(2), "StartConference Conf 2\n"},
        {NetCmdStopConference(2), "StopConference Conf 2\n"},
        {NetCmdSetChanInConference(2, 1, 2), "SetChanInConference Conf 2|CH 1|Add 2\n"},
        {NetCmdPlayAndRecordVideo(1, "in.3gp", "out.3gp"), "PlayAndRecordVideo CH 1|IN in.3gp|OUT out.3gp\n"},
        {NetCmdStopVideo(1, 3), "StopVideo CH 1|FLAG 3\n"},
    };
    // The rows are independent, so the loop carries on after a mismatch; the failure message shows
    // both lines, which is enough to find the row.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(NetCmdWriters, RefuseValuesThatWouldSplitTheLine) {
    // The length is given explicitly because a string built from the literal alone would end at
    // the NUL and hold just "a".
    const std::string withNul("a\0b", 3);
    // Lambdas without captures convert to plain function pointers, so one table can drive writers
    // with different parameters. The key is the field name that the error log must mention.
    struct Case {
        std::string (*write)(std::string_view);
        const char* key;
    } writers[] = {
        {[](std::string_view v) { return NetCmdTransfer(1, v); }, "Callee"},
        {[](std::string_view v) { return NetCmdPlayAudio(1, v, 0, "", 0, 0); }, "File"},
        {[](std::string_view v) { return NetCmdMakeEx(1, "", "1", "", "", "", v, "", 0); },
         "AuthPassword"},
        {[](std::string_view v) { return NetCmdEnableDTMF(1, 0, v, 0); }, "TermStr"},
    };
    for (const auto& w : writers) {
        // Each value would change what the receiver reads. "bob|CH 5" would add a second CH field,
        // and "x\nHangUp CH 2" would send a second command that hangs up another channel. A
        // carriage return and an embedded NUL are refused as well.
        for (std::string_view bad : {std::string_view("bob|CH 5"), std::string_view("x\nHangUp CH 2"),
                                     std::string_view("x\r"), std::string_view(withNul)}) {
            // A new capture for each value starts the counts at zero, so one refusal cannot hide a
            // missing log line of another.
            qztest::LogCapture log;
            EXPECT_EQ(w.write(bad), "") << w.key;
            // Exactly one line per refusal; the checks that follow rely on it being the one about
            // this field.
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Count(QZ_LOG_ERROR, w.key), 1u);
            // The first three characters are enough to recognise the value, and substr stops at
            // the end for the two-character "x\r". This matters most for AuthPassword, where the
            // value is a secret.
            EXPECT_FALSE(log.Contains(bad.substr(0, 3))) << "the value must not be logged";
        }
    }
}

// The limit of 1023 counts the whole line, including its line feed.
TEST(NetCmdWriters, RefuseLinesLongerThan1023Characters) {
    const std::string prefix = "Transfer CH 1|Callee ";
    // The prefix has 21 characters and the line feed takes one, which leaves 1023 - 21 - 1 = 1001
    // for the callee.
    const std::string fits(1023 - prefix.size() - 1, 'a');
    EXPECT_EQ(NetCmdTransfer(1, fits).size(), 1023u);

    qztest::LogCapture log;
    // One character more makes 1024, and the line is refused as a whole rather than cut, since a
    // shortened callee would be a different number.
    EXPECT_EQ(NetCmdTransfer(1, fits + "a"), "");
    EXPECT_EQ(log.Count(QZ_LOG_ERROR, "Transfer"), 1u);
    EXPECT_EQ(NetCmdTransfer(1, std::string(2000, 'b')), "");
    // One error for each of the two refusals, whether the line is one character too long or far
    // beyond the limit.
    EXPECT_EQ(log.Lines().size(), 2u);
}

// Ties the writer to the parser the server side uses: a change of key or separator on one side
// alone fails here even if the table of exact lines was adapted to it.
TEST(NetCmdWriters, LinesParseBackToTheirFields) {
    std::string line = NetCmdMakeEx(4, "alice", "bob smith", "sip:b@h", "", "", "", "", 5070);
    // A refusal would give an empty string, and pop_back on that is undefined behaviour, so the
    // test has to stop here.
    ASSERT_FALSE(line.empty());
    line.pop_back();  // the transport cuts the line feed
    // The parser fills in a set of fields prepared with the server's defaults and returns the
    // command name separately.
    NetCmdFields f = NetCmdServerDefaults();
    EXPECT_EQ(ParseNetCmdLine(line, f), "MakeEx");
    EXPECT_EQ(f.GetInt("CH"), 4);
    EXPECT_EQ(f.Get("Caller"), "alice");
    // The space inside the value stays part of it; the bar is what ends a field.
    EXPECT_EQ(f.Get("Callee"), "bob smith");
    EXPECT_EQ(f.Get("URI"), "sip:b@h");
    EXPECT_EQ(f.GetInt("DestPort"), 5070);
}

}  // namespace
