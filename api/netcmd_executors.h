#pragma once
// The command executors behind handleServerCmd, one per command, and what
// they share. Internal to the command server: they run on its thread, one
// command at a time, and take no lock of their own beyond a channel's mutex
// around the call fields they write.

#include <cstdint>

#include "api/NetCmdFields.h"

namespace QZAPI {

class CQZCallControl;
class CQZChannel;

// The Reason of the "Error" line.
enum NetCmdReason : int32_t {
    kReasonNoTarget = 100001, // channel, call control, control, room or server missing
    kReasonNoFileText = 100002,
    kReasonNoAudioFile = 100003,
    kReasonNotIdle = 100011,
    kReasonWrongState = 100012,
    kReasonNotOffered = 100013,
    kReasonAudioBusy = 100018,
    kReasonMakeFailed = 100021,
    kReasonAnswerFailed = 100022,
    kReasonHoldFailed = 100023,
    kReasonTransferFailed = 100024,
    kReasonAcceptFailed = 100025,
    kReasonRingFailed = 100026,
    kReasonProgressFailed = 100027,
    kReasonPlayDTMFFailed = 100031,
    kReasonEnableDTMFFailed = 100032,
    kReasonDisableDTMFFailed = 100033,
    kReasonStartDXFailed = 100034,
    kReasonStopDXFailed = 100035,
    kReasonNoFile = 100036,
    kReasonPlayFailed = 100037,
    kReasonRecordFailed = 100038,
    kReasonSendFaxFailed = 100039,
    kReasonReceiveFaxFailed = 100040,
    kReasonResetDXFailed = 100041,
    kReasonStartMusicFailed = 100042,
    kReasonStopMusicFailed = 100043,
    kReasonUnknownCommand = 100051,
    kReasonMissingField = 100052, // a field the command needs is absent or empty
    kReasonBadField = 100053,     // a field is not a number, or its value is out of range
    kReasonNotBuilt = 100054,     // the operation is not available in this engine
};

// One parsed command line: its fields over the engine-side defaults, the
// numbers every executor may need read once, and the sending client.
struct NetCmdRequest {
    explicit NetCmdRequest(const NetCmdFields& parsed, int32_t sender)
        : fields(parsed), ch(parsed.GetInt("CH")), maxDigit(parsed.GetInt("MaxDigit")),
          maxTime(parsed.GetInt("MaxTime")), begin(parsed.GetInt("Begin")),
          end(parsed.GetInt("End")), ch1(parsed.GetInt("CH1")), ch2(parsed.GetInt("CH2")),
          random(parsed.GetInt("Random")), client(sender) {}

    const char* Text(const char* key) const { return fields.GetText(key); }
    int32_t Int(const char* key) const { return fields.GetInt(key); }

    const NetCmdFields& fields;
    int32_t ch, maxDigit, maxTime, begin, end, ch1, ch2, random;
    int32_t client;
};

using NetCmdExecutor = void (*)(const NetCmdRequest&);

// The channel with the global number, and its call control; null when the
// server, the channel or the call control does not exist.
CQZChannel* FindChannel(int32_t number);
CQZCallControl* FindCallControl(int32_t number);

// Answers "Error CH %d|Reason %d" to the sender of the running command
// (routed by the channel when it came from no client) and logs the refusal
// at warning level, once per line.
void AnswerError(int32_t channel, int32_t reason);

// Calls (netcmd_exec_call.cpp).
void ExecMake(const NetCmdRequest& r);
void ExecMakeEx(const NetCmdRequest& r);
void ExecSessionProgress(const NetCmdRequest& r);
void ExecRing(const NetCmdRequest& r);
void ExecAccept(const NetCmdRequest& r);
void ExecAnswer(const NetCmdRequest& r);
void ExecHold(const NetCmdRequest& r);
void ExecTransfer(const NetCmdRequest& r);
void ExecTransferEx(const NetCmdRequest& r);
void ExecRedirect(const NetCmdRequest& r);
void ExecHangUp(const NetCmdRequest& r);
void ExecSetChanStatus(const NetCmdRequest& r);
void ExecGetChanStatus(const NetCmdRequest& r);
void ExecGetStatus(const NetCmdRequest& r);
void ExecPlayAndRecordVideo(const NetCmdRequest& r);
void ExecStopVideo(const NetCmdRequest& r);
void ExecEnableVAD(const NetCmdRequest& r);
void ExecDisableVAD(const NetCmdRequest& r);

// DTMF and tones (netcmd_exec_dtmf.cpp).
void ExecPlayDTMF(const NetCmdRequest& r);
void ExecEnableDTMF(const NetCmdRequest& r);
void ExecDisableDTMF(const NetCmdRequest& r);
void ExecClearToneList(const NetCmdRequest& r);
void ExecAddTone(const NetCmdRequest& r);
void ExecStartToneDetection(const NetCmdRequest& r);
void ExecStopToneDetection(const NetCmdRequest& r);

// Audio of channels and rooms, music on hold (netcmd_exec_audio.cpp).
void ExecPlayAudio(const NetCmdRequest& r);
void ExecConfPlayAudio(const NetCmdRequest& r);
void ExecRecordAudio(const NetCmdRequest& r);
void ExecConfRecordAudio(const NetCmdRequest& r);
void ExecRecordAudio2(const NetCmdRequest& r);
void ExecConfRecordAudio2(const NetCmdRequest& r);
void ExecAddAudio(const NetCmdRequest& r);
void ExecConfAddAudio(const NetCmdRequest& r);
void ExecClearAudio(const NetCmdRequest& r);
void ExecConfClearAudio(const NetCmdRequest& r);
void ExecStopAudio(const NetCmdRequest& r);
void ExecConfStopAudio(const NetCmdRequest& r);
void ExecGetAudioStatus(const NetCmdRequest& r);
void ExecGetConfAudioStatus(const NetCmdRequest& r);
void ExecSetAudioFormat(const NetCmdRequest& r);
void ExecConfSetAudioFormat(const NetCmdRequest& r);
void ExecStartMusicOnHold(const NetCmdRequest& r);
void ExecStopMusicOnHold(const NetCmdRequest& r);

// Local sound, fax, connections, conferences, accounts, messages and
// channel ranges (netcmd_exec_channel.cpp).
void ExecStartDXAudio(const NetCmdRequest& r);
void ExecStopDXAudio(const NetCmdRequest& r);
void ExecResetDXAudio(const NetCmdRequest& r);
void ExecSendFax(const NetCmdRequest& r);
void ExecReceiveFax(const NetCmdRequest& r);
void ExecAddFax(const NetCmdRequest& r);
void ExecClearFax(const NetCmdRequest& r);
void ExecGetFaxStatus(const NetCmdRequest& r);
void ExecDuplexConnect(const NetCmdRequest& r);
void ExecDuplexDisconnect(const NetCmdRequest& r);
void ExecHalfConnect(const NetCmdRequest& r);
void ExecHalfDisconnect(const NetCmdRequest& r);
void ExecRTPDuplexConnect(const NetCmdRequest& r);
void ExecRTPDuplexDisconnect(const NetCmdRequest& r);
void ExecStartConference(const NetCmdRequest& r);
void ExecStopConference(const NetCmdRequest& r);
void ExecSetChanInConference(const NetCmdRequest& r);
void ExecGetRegStatus(const NetCmdRequest& r);
void ExecMessageText(const NetCmdRequest& r);
void ExecHandle(const NetCmdRequest& r);

} // namespace QZAPI
