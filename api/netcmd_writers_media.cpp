// Command writers for audio, music on hold, the local sound card, fax, DTMF,
// tones and video.

#include "api/netcmd_writers.h"

namespace QZAPI {
namespace {

// "Name CH %d|File %s|MaxDigit %d[|TermStr %s]|MaxTime %d|BeginByte %u"
std::string AudioWithDigits(const char* name, int32_t ch, NetCmdText file, int32_t maxDigit,
                            NetCmdText termStr, int32_t maxTime, uint32_t beginByte) {
    // TermStr is the one field that can drop out, which moves MaxTime up directly behind MaxDigit.
    // BeginByte is written unsigned so that large offsets survive: 3000000000 held in an int32_t
    // would come out as -1294967296.
    return NetCmdLineBuilder(name)
        .Int("CH", ch)
        .Text("File", file)
        .Int("MaxDigit", maxDigit)
        .TextIfAny("TermStr", termStr)
        .Int("MaxTime", maxTime)
        .UInt("BeginByte", beginByte)
        .Finish();
}

// The short form for adding a file: it has no digit or time limits, so those can be given only
// with the play and record commands. Channel and conference writers share it.
std::string AddAudioForm(const char* name, int32_t ch, NetCmdText file, uint32_t beginByte) {
    return NetCmdLineBuilder(name).Int("CH", ch).Text("File", file).UInt("BeginByte", beginByte).Finish();
}

// Writes the three format numbers in a fixed order without checking that they fit together. The
// key for the code is CODE, the same key NetCmdHangUp uses for a different value.
std::string AudioFormatForm(const char* name, int32_t ch, int32_t code, int32_t sample,
                            int32_t bit) {
    return NetCmdLineBuilder(name)
        .Int("CH", ch)
        .Int("CODE", code)
        .Int("SAMPLE", sample)
        .Int("BIT", bit)
        .Finish();
}

// Sending and receiving share this form, so a receive command carries Header and Footer too. Both
// are written with Text and are therefore not optional.
std::string FaxForm(const char* name, int32_t ch, NetCmdText file, NetCmdText header,
                    NetCmdText footer) {
    return NetCmdLineBuilder(name)
        .Int("CH", ch)
        .Text("File", file)
        .Text("Header", header)
        .Text("Footer", footer)
        .Finish();
}

}  // namespace

// Only the command name and the first number differ between the six play and record writers, so a
// change to AudioWithDigits changes all of their lines at once.
std::string NetCmdPlayAudio(int32_t ch, NetCmdText file, int32_t maxDigit, NetCmdText termStr,
                            int32_t maxTime, uint32_t beginByte) {
    return AudioWithDigits("PlayAudio", ch, file, maxDigit, termStr, maxTime, beginByte);
}

std::string NetCmdRecordAudio(int32_t ch, NetCmdText file, int32_t maxDigit, NetCmdText termStr,
                              int32_t maxTime, uint32_t beginByte) {
    return AudioWithDigits("RecordAudio", ch, file, maxDigit, termStr, maxTime, beginByte);
}

// Takes the same fields as NetCmdRecordAudio; the command name alone tells the two apart on the
// line.
std::string NetCmdRecordAudio2(int32_t ch, NetCmdText file, int32_t maxDigit, NetCmdText termStr,
                               int32_t maxTime, uint32_t beginByte) {
    return AudioWithDigits("RecordAudio2", ch, file, maxDigit, termStr, maxTime, beginByte);
}

// The offset belongs to this one file, so each added file can start at its own byte.
std::string NetCmdAddAudio(int32_t ch, NetCmdText file, uint32_t beginByte) {
    return AddAudioForm("AddAudio", ch, file, beginByte);
}

// These commands need nothing but the channel, so no file can be singled out by them.
std::string NetCmdClearAudio(int32_t ch) { return NetCmdChannelLine("ClearAudio", ch); }
std::string NetCmdStopAudio(int32_t ch) { return NetCmdChannelLine("StopAudio", ch); }
std::string NetCmdGetAudioStatus(int32_t ch) { return NetCmdChannelLine("GetAudioStatus", ch); }

// The numbers are passed in the order code, sample, bit. All are int32_t, so the compiler would
// not notice two of them swapped.
std::string NetCmdSetAudioFormat(int32_t ch, int32_t code, int32_t sample, int32_t bit) {
    return AudioFormatForm("SetAudioFormat", ch, code, sample, bit);
}

// The room number goes out under the CH key, since the shared form knows no other: room 2 gives
// "ConfPlayAudio CH 2|File ...". The command name is what marks it as a room and not a channel.
std::string NetCmdConfPlayAudio(int32_t room, NetCmdText file, int32_t maxDigit,
                                NetCmdText termStr, int32_t maxTime, uint32_t beginByte) {
    return AudioWithDigits("ConfPlayAudio", room, file, maxDigit, termStr, maxTime, beginByte);
}

std::string NetCmdConfRecordAudio(int32_t room, NetCmdText file, int32_t maxDigit,
                                  NetCmdText termStr, int32_t maxTime, uint32_t beginByte) {
    return AudioWithDigits("ConfRecordAudio", room, file, maxDigit, termStr, maxTime, beginByte);
}

std::string NetCmdConfRecordAudio2(int32_t room, NetCmdText file, int32_t maxDigit,
                                   NetCmdText termStr, int32_t maxTime, uint32_t beginByte) {
    return AudioWithDigits("ConfRecordAudio2", room, file, maxDigit, termStr, maxTime, beginByte);
}

// As with playing, the room is written under CH by the shared form.
std::string NetCmdConfAddAudio(int32_t room, NetCmdText file, uint32_t beginByte) {
    return AddAudioForm("ConfAddAudio", room, file, beginByte);
}

// The room number is handed over in the channel position of NetCmdChannelLine, so a channel number
// passed by mistake would give a well-formed line for another target.
std::string NetCmdConfClearAudio(int32_t room) { return NetCmdChannelLine("ConfClearAudio", room); }
std::string NetCmdConfStopAudio(int32_t room) { return NetCmdChannelLine("ConfStopAudio", room); }
std::string NetCmdGetConfAudioStatus(int32_t room) {
    return NetCmdChannelLine("GetConfAudioStatus", room);
}

std::string NetCmdConfSetAudioFormat(int32_t room, int32_t code, int32_t sample, int32_t bit) {
    return AudioFormatForm("ConfSetAudioFormat", room, code, sample, bit);
}

// The folder is sent under the key File, although it names a folder and not a single file. Random
// is an integer and goes out unchanged.
std::string NetCmdStartMusicOnHold(int32_t ch, NetCmdText folder, int32_t random,
                                   int32_t maxTime) {
    return NetCmdLineBuilder("StartMusicOnHold")
        .Int("CH", ch)
        .Text("File", folder)
        .Int("Random", random)
        .Int("MaxTime", maxTime)
        .Finish();
}

std::string NetCmdStopMusicOnHold(int32_t ch) { return NetCmdChannelLine("StopMusicOnHold", ch); }

std::string NetCmdStartDXAudio(int32_t ch) { return NetCmdChannelLine("StartDXAudio", ch); }
std::string NetCmdStopDXAudio(int32_t ch) { return NetCmdChannelLine("StopDXAudio", ch); }
std::string NetCmdResetDXAudio(int32_t ch) { return NetCmdChannelLine("ResetDXAudio", ch); }

// Both volumes are always sent, so a caller who wants to change one must supply the current value
// of the other. No range is enforced here.
std::string NetCmdSetDXAudioVolume(int32_t ch, int32_t speaker, int32_t microphone) {
    return NetCmdLineBuilder("SetDXAudioVolume")
        .Int("CH", ch)
        .Int("Speaker", speaker)
        .Int("Microphone", microphone)
        .Finish();
}

// Header and footer are given once with this command; NetCmdAddFax has no fields for them.
std::string NetCmdSendFax(int32_t ch, NetCmdText file, NetCmdText header, NetCmdText footer) {
    return FaxForm("SendFax", ch, file, header, footer);
}

std::string NetCmdReceiveFax(int32_t ch, NetCmdText file, NetCmdText header, NetCmdText footer) {
    return FaxForm("ReceiveFax", ch, file, header, footer);
}

std::string NetCmdGetFaxStatus(int32_t ch) { return NetCmdChannelLine("GetFaxStatus", ch); }
std::string NetCmdClearFax(int32_t ch) { return NetCmdChannelLine("ClearFax", ch); }

// Carries the file alone, which is why it does not use FaxForm: that would add Header and Footer
// to the line.
std::string NetCmdAddFax(int32_t ch, NetCmdText file) {
    return NetCmdLineBuilder("AddFax").Int("CH", ch).Text("File", file).Finish();
}

// The digits are sent as text under Str, so leading zeros and signs such as * and # can be kept.
std::string NetCmdPlayDTMF(int32_t ch, NetCmdText digits) {
    return NetCmdLineBuilder("PlayDTMF").Int("CH", ch).Text("Str", digits).Finish();
}

// Keeps the field order of AudioWithDigits without the file and offset. With a limit of 4 digits,
// no terminator and a time of 10, channel 3 gives "EnableDTMF CH 3|MaxDigit 4|MaxTime 10".
std::string NetCmdEnableDTMF(int32_t ch, int32_t maxDigit, NetCmdText termStr, int32_t maxTime) {
    return NetCmdLineBuilder("EnableDTMF")
        .Int("CH", ch)
        .Int("MaxDigit", maxDigit)
        .TextIfAny("TermStr", termStr)
        .Int("MaxTime", maxTime)
        .Finish();
}

std::string NetCmdDisableDTMF(int32_t ch) { return NetCmdChannelLine("DisableDTMF", ch); }
std::string NetCmdEnableVAD(int32_t ch) { return NetCmdChannelLine("EnableVAD", ch); }
std::string NetCmdDisableVAD(int32_t ch) { return NetCmdChannelLine("DisableVAD", ch); }
std::string NetCmdClearToneList(int32_t ch) { return NetCmdChannelLine("ClearToneList", ch); }
std::string NetCmdStartToneDetection(int32_t ch) {
    return NetCmdChannelLine("StartToneDetection", ch);
}
std::string NetCmdStopToneDetection(int32_t ch) {
    return NetCmdChannelLine("StopToneDetection", ch);
}

// One line holds one frequency, so several frequencies take several commands.
std::string NetCmdAddTone(int32_t ch, int32_t freq, int32_t maxTime) {
    return NetCmdLineBuilder("AddTone").Int("CH", ch).Int("Freq", freq).Int("MaxTime", maxTime).Finish();
}

// Both names are written with Text, so neither the input nor the output side is optional in the
// line.
std::string NetCmdPlayAndRecordVideo(int32_t ch, NetCmdText in, NetCmdText out) {
    return NetCmdLineBuilder("PlayAndRecordVideo").Int("CH", ch).Text("IN", in).Text("OUT", out).Finish();
}

// The flag is passed on as a plain number, with no check of its value.
std::string NetCmdStopVideo(int32_t ch, int32_t flag) {
    return NetCmdLineBuilder("StopVideo").Int("CH", ch).Int("FLAG", flag).Finish();
}

}  // namespace QZAPI
