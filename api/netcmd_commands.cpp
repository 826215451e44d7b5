/*
 * Holds the static tables of the command protocol and looks entries up in them. A received name
 * goes through FindNetCmdCommand to its entry, which gives the executor, the kind of target and
 * the field list to check the line against. NetCmdKindOf then tells how the value of a key must be
 * read, with text as the fallback. NetCmdReasons pairs reason codes with their meanings. The
 * tables are constant, so lookups need no lock and no set-up call, and the returned spans and
 * pointers stay valid while the program runs.
 */
#include "api/netcmd_commands.h"

#include "api/NetCmdFields.h"

namespace QZAPI {
namespace {

using T = NetCmdTarget;

// File carries no "!" because PlayAudio without one plays the list built by AddAudio. Recording
// shares this field list but does need a file, so RecordAudio tests for it itself and answers
// kReasonNoFile. Marking File here would make play-list playback impossible.
constexpr const char* kPlayFields = "CH! File MaxDigit TermStr MaxTime BeginByte";

// Only CH is required. SetAudioFormat hands the other three to the audio control as integers, and
// kNumericFields lists them so that a value that is given must be a number.
constexpr const char* kFormatFields = "CH! CODE SAMPLE BIT";
// File is unmarked, so a line without it passes the field check and the missing name is left to
// the fax executors.
constexpr const char* kFaxFields = "CH! File Header Footer";
// Neither key is marked, so a line that gives just one of the two channels, or none, still reaches
// the executor. The commands using this list have target Other, which leaves checking the channels
// to the executor as well.
constexpr const char* kPairFields = "CH1 CH2";
// Both channels must be given here, unlike in kPairFields. The "!" covers presence only; whether
// the channels exist is again for the executor to find out.
constexpr const char* kBothFields = "CH1! CH2!";

// Names are tried in this order, ignoring case; the first match runs.
const NetCmdCommand kCommands[] = {
    {"Make", ExecMake, T::Channel, "CH! Caller Callee!"},
    {"MakeEx", ExecMakeEx, T::Channel,
     "CH! Caller Callee! URI Contact AuthName AuthPassword DestIP DestPort"},
    {"Answer", ExecAnswer, T::Channel, "CH!"},
    {"Accept", ExecAccept, T::Channel, "CH!"},
    {"Ring", ExecRing, T::Channel, "CH!"},
    {"SessionProgress", ExecSessionProgress, T::Channel, "CH! File"},
    {"PlayAudio", ExecPlayAudio, T::Channel, kPlayFields},
    {"RecordAudio", ExecRecordAudio, T::Channel, kPlayFields},
    {"RecordAudio2", ExecRecordAudio2, T::Channel, kPlayFields},
    {"AddAudio", ExecAddAudio, T::Channel, "CH! File BeginByte"},
    {"ClearAudio", ExecClearAudio, T::Channel, "CH!"},
    {"StopAudio", ExecStopAudio, T::Channel, "CH!"},
    {"ConfPlayAudio", ExecConfPlayAudio, T::Other, kPlayFields},
    {"ConfRecordAudio", ExecConfRecordAudio, T::Other, kPlayFields},
    {"ConfRecordAudio2", ExecConfRecordAudio2, T::Other, kPlayFields},
    {"ConfAddAudio", ExecConfAddAudio, T::Other, "CH! File BeginByte"},
    {"ConfClearAudio", ExecConfClearAudio, T::Other, "CH!"},
    {"ConfStopAudio", ExecConfStopAudio, T::Other, "CH!"},
    {"ConfSetAudioFormat", ExecConfSetAudioFormat, T::Other, kFormatFields},
    {"StartDXAudio", ExecStartDXAudio, T::Other, "CH"},
    {"StopDXAudio", ExecStopDXAudio, T::Other, "CH"},
    {"ResetDXAudio", ExecResetDXAudio, T::Other, "CH"},
    {"SetAudioFormat", ExecSetAudioFormat, T::Channel, kFormatFields},
    {"GetAudioStatus", ExecGetAudioStatus, T::Channel, "CH!"},
    {"GetConfAudioStatus", ExecGetConfAudioStatus, T::Other, "CH!"},
    {"SendFax", ExecSendFax, T::Channel, kFaxFields},
    {"ReceiveFax", ExecReceiveFax, T::Channel, kFaxFields},
    {"GetFaxStatus", ExecGetFaxStatus, T::Channel, "CH!"},
    {"AddFax", ExecAddFax, T::Channel, "CH! File"},
    {"ClearFax", ExecClearFax, T::Channel, "CH!"},
    {"HangUp", ExecHangUp, T::Channel, "CH! CODE DESC"},
    {"Hold", ExecHold, T::Channel, "CH!"},
    {"Transfer", ExecTransfer, T::Channel, "CH! Callee!"},
    {"TransferEx", ExecTransferEx, T::Channel, "CH! Callee! CH1"},
    {"DuplexConnect", ExecDuplexConnect, T::Other, kPairFields},
    {"HalfConnect", ExecHalfConnect, T::Other, kBothFields},
    {"DuplexDisconnect", ExecDuplexDisconnect, T::Other, kPairFields},
    {"HalfDisconnect", ExecHalfDisconnect, T::Other, kBothFields},
    {"RTPDuplexConnect", ExecRTPDuplexConnect, T::Other, kBothFields},
    {"RTPDuplexDisconnect", ExecRTPDuplexDisconnect, T::Other, kBothFields},
    {"PlayDTMF", ExecPlayDTMF, T::Channel, "CH! Str!"},
    {"EnableDTMF", ExecEnableDTMF, T::Channel, "CH! MaxDigit TermStr MaxTime"},
    {"DisableDTMF", ExecDisableDTMF, T::Channel, "CH!"},
    {"GetStatus", ExecGetStatus, T::ChannelOrAll, "CH"},
    {"GetChanStatus", ExecGetChanStatus, T::Channel, "CH!"},
    {"SetChanStatus", ExecSetChanStatus, T::Channel, "CH! Status!"},
    {"Handle", ExecHandle, T::Other, "Begin! End!"},
    {"GetRegStatus", ExecGetRegStatus, T::Other, "CH!"},
    {"StartMusicOnHold", ExecStartMusicOnHold, T::Channel, "CH! File Random MaxTime"},
    {"StopMusicOnHold", ExecStopMusicOnHold, T::Channel, "CH!"},
    {"MessageText", ExecMessageText, T::Other, "CH Caller Callee Content"},
    {"StartConference", ExecStartConference, T::Other, "Conf!"},
    {"StopConference", ExecStopConference, T::Other, "Conf!"},
    {"SetChanInConference", ExecSetChanInConference, T::Other, "Conf! CH! Add!"},
    {"Redirect", ExecRedirect, T::Channel, "CH! Callee! RespCode RespText"},
    {"ClearToneList", ExecClearToneList, T::Channel, "CH!"},
    {"AddTone", ExecAddTone, T::Channel, "CH! Freq! MaxTime"},
    {"StartToneDetection", ExecStartToneDetection, T::Channel, "CH!"},
    {"StopToneDetection", ExecStopToneDetection, T::Channel, "CH!"},
    {"PlayAndRecordVideo", ExecPlayAndRecordVideo, T::Channel, "CH! IN OUT"},
    {"StopVideo", ExecStopVideo, T::Channel, "CH! FLAG"},
    {"EnableVAD", ExecEnableVAD, T::Channel, "CH!"},
    {"DisableVAD", ExecDisableVAD, T::Channel, "CH!"},
};

// Adding or removing an entry stops the build until this number is changed too, which is the
// moment to update the protocol document along with the table.
static_assert(sizeof kCommands / sizeof kCommands[0] == 63, "the engine executes 63 commands");

// Ties one field key to the kind of value it takes. An entry applies to the key in every command
// that uses it, so a key cannot be a number in one command and text in another.
struct FieldKind {
    // The bare key, without the "!" that may follow it in a command's field list; a key passed in
    // with its mark would not match.
    const char* key;
    NetCmdFieldKind kind;
};

// Only keys that are not plain text need an entry. BeginByte is the one unsigned field, so an
// offset such as 3000000000, too large for Int32, still fits. Freq is the one field that may have
// a decimal fraction. A new numeric field must be added here, or its value is taken as text and
// gets no number check.
const FieldKind kNumericFields[] = {
    {"CH", NetCmdFieldKind::Int32},         {"CH1", NetCmdFieldKind::Int32},
    {"CH2", NetCmdFieldKind::Int32},        {"Begin", NetCmdFieldKind::Int32},
    {"End", NetCmdFieldKind::Int32},        {"MaxDigit", NetCmdFieldKind::Int32},
    {"MaxTime", NetCmdFieldKind::Int32},    {"Random", NetCmdFieldKind::Int32},
    {"DestPort", NetCmdFieldKind::Int32},   {"BeginByte", NetCmdFieldKind::UInt32},
    {"CODE", NetCmdFieldKind::Int32},       {"SAMPLE", NetCmdFieldKind::Int32},
    {"BIT", NetCmdFieldKind::Int32},        {"Status", NetCmdFieldKind::Int32},
    {"Freq", NetCmdFieldKind::Number},      {"Conf", NetCmdFieldKind::Int32},
    {"Add", NetCmdFieldKind::Int32},        {"FLAG", NetCmdFieldKind::Int32},
};

// Some codes are close to each other. For AddAudio, an absent or empty File is answered with
// kReasonNoFile, while a name that cannot be found on disk, or that the play list refuses, gives
// kReasonNoAudioFile. Where a meaning runs over two lines, adjacent literals are joined by the
// compiler, so no comma may stand between them.
const NetCmdReasonText kReasons[] = {
    {kReasonNoTarget, "the channel (out of range), call control, control, conference room, "
                      "account or server addressed does not exist"},
    {kReasonNoFileText, "AddAudio without a file name text"},
    {kReasonNoAudioFile, "the audio file of AddAudio does not exist"},
    {kReasonNotIdle, "Make or MakeEx while the call is neither idle nor reserved"},
    {kReasonWrongState, "the call is not in the state the command needs"},
    {kReasonNotOffered, "SessionProgress, Ring, Accept or Answer while the call is not offered"},
    {kReasonAudioBusy, "the audio resource needed is busy"},
    {kReasonMakeFailed, "Make or MakeEx failed"},
    {kReasonAnswerFailed, "Answer failed"},
    {kReasonHoldFailed, "Hold failed"},
    {kReasonTransferFailed, "Transfer, TransferEx or Redirect failed"},
    {kReasonAcceptFailed, "Accept failed"},
    {kReasonRingFailed, "Ring failed"},
    {kReasonProgressFailed, "SessionProgress failed"},
    {kReasonPlayDTMFFailed, "PlayDTMF failed"},
    {kReasonEnableDTMFFailed, "EnableDTMF failed"},
    {kReasonDisableDTMFFailed, "DisableDTMF failed"},
    {kReasonStartDXFailed, "StartDXAudio failed"},
    {kReasonStopDXFailed, "StopDXAudio failed"},
    {kReasonNoFile, "no file given and nothing in the play list (play), or no file given "
                    "(record, AddAudio)"},
    {kReasonPlayFailed, "starting to play failed"},
    {kReasonRecordFailed, "starting to record failed"},
    {kReasonSendFaxFailed, "SendFax failed"},
    {kReasonReceiveFaxFailed, "ReceiveFax failed"},
    {kReasonResetDXFailed, "ResetDXAudio failed"},
    {kReasonStartMusicFailed, "StartMusicOnHold failed"},
    {kReasonStopMusicFailed, "StopMusicOnHold failed"},
    {kReasonUnknownCommand, "the command name is not known"},
    {kReasonMissingField, "a field the command needs is absent or empty"},
    {kReasonBadField, "a field is not a number, or its value is outside its range"},
    {kReasonNotBuilt, "the operation is not available in this engine"},
};

} // namespace

// Compares the key with the numeric table from the top and falls back to Text, so an unknown key
// is not reported as an error here.
NetCmdFieldKind NetCmdKindOf(std::string_view key) {
    for (const FieldKind& field : kNumericFields) {
        // This compares whole strings and respects case: "CH" does not match "CH1", and "ch"
        // matches nothing and so counts as Text. Command names, by contrast, are matched without
        // regard to case.
        if (key == field.key)
            return field.kind;
    }
    return NetCmdFieldKind::Text;
}

// The span refers to the table itself and copies nothing; callers may keep it but cannot change
// the entries through it.
std::span<const NetCmdCommand> NetCmdCommands() { return kCommands; }

// The result points into kCommands, so the caller must not free it and may keep it. "Make" stands
// before "MakeEx" in the table, so the search relies on NetCmdNameIs comparing the whole name: a
// prefix match would run Make for a MakeEx line.
const NetCmdCommand* FindNetCmdCommand(std::string_view name) {
    for (const NetCmdCommand& command : kCommands) {
        if (NetCmdNameIs(name, command.name))
            return &command;
    }
    // Callers must test for null before using the entry; kReasonUnknownCommand is the reason meant
    // for this case.
    return nullptr;
}

// Like NetCmdCommands, a view of the static table. Entries come in table order, and a reader
// looking for one code has to search for it.
std::span<const NetCmdReasonText> NetCmdReasons() { return kReasons; }

} // namespace QZAPI
