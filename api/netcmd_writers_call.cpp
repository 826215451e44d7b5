// Command writers for calls, status, channel connections and conferences.

#include "api/netcmd_writers.h"

namespace QZAPI {
namespace {

// Builds the one- or two-channel line shared by the four duplex commands. A side given as -1 is
// absent, and the remaining channel is written as CH1 whichever side it came from. So (-1, 7) and
// (7, -1) both give CH1 7 alone, while (3, 7) gives CH1 3 and CH2 7.
std::string DuplexForm(const char* name, int32_t ch1, int32_t ch2) {
    // This test has to come first: with (-1, -1) the next one would write CH1 -1. The empty string
    // tells the caller that there is no command.
    if (ch1 < 0 && ch2 < 0)
        return {};
    if (ch1 == -1)
        return NetCmdLineBuilder(name).Int("CH1", ch2).Finish();
    if (ch2 == -1)
        return NetCmdLineBuilder(name).Int("CH1", ch1).Finish();
    return NetCmdLineBuilder(name).Int("CH1", ch1).Int("CH2", ch2).Finish();
}

// Unlike DuplexForm there is no one-channel form: (3, -1) gives an empty string, not CH1 3. The
// order of the two numbers is kept, so swapped arguments give a different line.
std::string HalfForm(const char* name, int32_t ch1, int32_t ch2) {
    if (ch1 < 0 || ch2 < 0)
        return {};
    return NetCmdLineBuilder(name).Int("CH1", ch1).Int("CH2", ch2).Finish();
}

}  // namespace

std::string NetCmdMake(int32_t ch, NetCmdText caller, NetCmdText callee) {
    return NetCmdLineBuilder("Make")
        .Int("CH", ch)
        .TextIfAny("Caller", caller)
        .Text("Callee", callee)
        .Finish();
}

// The optional fields are decided one by one, so a line may carry AuthName without AuthPassword,
// or DestPort without DestIP. Callee is the one text field that is not optional.
std::string NetCmdMakeEx(int32_t ch, NetCmdText caller, NetCmdText callee, NetCmdText uri,
                         NetCmdText contact, NetCmdText authName, NetCmdText authPassword,
                         NetCmdText destIp, int32_t destPort) {
    // The builder is a named object here because the last field depends on a test, which a single
    // chained expression could not hold.
    NetCmdLineBuilder line("MakeEx");
    line.Int("CH", ch)
        .TextIfAny("Caller", caller)
        .Text("Callee", callee)
        .TextIfAny("URI", uri)
        .TextIfAny("Contact", contact)
        .TextIfAny("AuthName", authName)
        .TextIfAny("AuthPassword", authPassword)
        .TextIfAny("DestIP", destIp);
    // Port 0 means that no port was given and the field is left out; 5060 adds DestPort 5060.
    if (destPort != 0)
        line.Int("DestPort", destPort);
    return line.Finish();
}

// The writers that go through NetCmdChannelLine do not check the channel number; it is handed on
// as it came.
std::string NetCmdAnswer(int32_t ch) { return NetCmdChannelLine("Answer", ch); }
std::string NetCmdAccept(int32_t ch) { return NetCmdChannelLine("Accept", ch); }
std::string NetCmdRing(int32_t ch) { return NetCmdChannelLine("Ring", ch); }
std::string NetCmdHold(int32_t ch) { return NetCmdChannelLine("Hold", ch); }

std::string NetCmdSessionProgress(int32_t ch, NetCmdText file) {
    return NetCmdLineBuilder("SessionProgress").Int("CH", ch).TextIfAny("File", file).Finish();
}

// DESC is written with Text, not TextIfAny, so it is a fixed part of the line like the code.
std::string NetCmdHangUp(int32_t ch, int32_t code, NetCmdText desc) {
    return NetCmdLineBuilder("HangUp").Int("CH", ch).Int("CODE", code).Text("DESC", desc).Finish();
}

std::string NetCmdTransfer(int32_t ch, NetCmdText callee) {
    return NetCmdLineBuilder("Transfer").Int("CH", ch).Text("Callee", callee).Finish();
}

// Two channels travel under different keys: CH is the one being transferred and CH1 carries
// replaceCh. Neither is checked, so a -1 would be written as a number.
std::string NetCmdTransferEx(int32_t ch, NetCmdText callee, int32_t replaceCh) {
    return NetCmdLineBuilder("TransferEx")
        .Int("CH", ch)
        .Text("Callee", callee)
        .Int("CH1", replaceCh)
        .Finish();
}

// The response code is text here, unlike the integer code of NetCmdHangUp, so the caller formats
// it.
std::string NetCmdRedirect(int32_t ch, NetCmdText callee, NetCmdText respCode,
                           NetCmdText respText) {
    return NetCmdLineBuilder("Redirect")
        .Int("CH", ch)
        .Text("Callee", callee)
        .Text("RespCode", respCode)
        .Text("RespText", respText)
        .Finish();
}

// The four duplex writers differ in the command name alone and can return an empty string, which a
// caller must expect.
std::string NetCmdDuplexConnect(int32_t ch1, int32_t ch2) {
    return DuplexForm("DuplexConnect", ch1, ch2);
}
std::string NetCmdDuplexDisconnect(int32_t ch1, int32_t ch2) {
    return DuplexForm("DuplexDisconnect", ch1, ch2);
}
std::string NetCmdRTPDuplexConnect(int32_t ch1, int32_t ch2) {
    return DuplexForm("RTPDuplexConnect", ch1, ch2);
}
std::string NetCmdRTPDuplexDisconnect(int32_t ch1, int32_t ch2) {
    return DuplexForm("RTPDuplexDisconnect", ch1, ch2);
}
std::string NetCmdHalfConnect(int32_t ch1, int32_t ch2) { return HalfForm("HalfConnect", ch1, ch2); }
std::string NetCmdHalfDisconnect(int32_t ch1, int32_t ch2) {
    return HalfForm("HalfDisconnect", ch1, ch2);
}

// A negative channel asks without naming one, so the line is the bare command. Channel 0 is a real
// number and is written.
std::string NetCmdGetStatus(int32_t ch) {
    if (ch < 0)
        return NetCmdLineBuilder("GetStatus").Finish();
    return NetCmdChannelLine("GetStatus", ch);
}

std::string NetCmdGetChanStatus(int32_t ch) { return NetCmdChannelLine("GetChanStatus", ch); }

std::string NetCmdSetChanStatus(int32_t ch, int32_t status) {
    return NetCmdLineBuilder("SetChanStatus").Int("CH", ch).Int("Status", status).Finish();
}

// The account number takes the place of the channel number in the shared one-number line.
std::string NetCmdGetRegStatus(int32_t account) { return NetCmdChannelLine("GetRegStatus", account); }

// Begin and End are written as given; they are neither compared nor swapped.
std::string NetCmdHandle(int32_t begin, int32_t end) {
    return NetCmdLineBuilder("Handle").Int("Begin", begin).Int("End", end).Finish();
}

// The conference number goes under Conf here, whereas the audio writers for conferences put the
// room where a channel goes.
std::string NetCmdStartConference(int32_t conf) {
    return NetCmdLineBuilder("StartConference").Int("Conf", conf).Finish();
}

std::string NetCmdStopConference(int32_t conf) {
    return NetCmdLineBuilder("StopConference").Int("Conf", conf).Finish();
}

std::string NetCmdSetChanInConference(int32_t conf, int32_t ch, int32_t add) {
    return NetCmdLineBuilder("SetChanInConference")
        .Int("Conf", conf)
        .Int("CH", ch)
        .Int("Add", add)
        .Finish();
}

}  // namespace QZAPI
