#include "api/handleServerCmd.h"

#include <string>

#include "api/netcmd_events.h"
#include "api/netcmd_executors.h"
#include "api/netcmd_mask.h"
#include "base/log.h"
#include "platform/tick.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

constexpr uint32_t kSlowRunMs = 3;

struct CommandEntry {
    const char* name;
    NetCmdExecutor execute;
};

// Names are tried in this order, ignoring case; the first match runs.
const CommandEntry kCommands[] = {
    {"Make", ExecMake},
    {"MakeEx", ExecMakeEx},
    {"Answer", ExecAnswer},
    {"Accept", ExecAccept},
    {"Ring", ExecRing},
    {"SessionProgress", ExecSessionProgress},
    {"PlayAudio", ExecPlayAudio},
    {"RecordAudio", ExecRecordAudio},
    {"RecordAudio2", ExecRecordAudio2},
    {"AddAudio", ExecAddAudio},
    {"ClearAudio", ExecClearAudio},
    {"StopAudio", ExecStopAudio},
    {"ConfPlayAudio", ExecConfPlayAudio},
    {"ConfRecordAudio", ExecConfRecordAudio},
    {"ConfRecordAudio2", ExecConfRecordAudio2},
    {"ConfAddAudio", ExecConfAddAudio},
    {"ConfClearAudio", ExecConfClearAudio},
    {"ConfStopAudio", ExecConfStopAudio},
    {"ConfSetAudioFormat", ExecConfSetAudioFormat},
    {"StartDXAudio", ExecStartDXAudio},
    {"StopDXAudio", ExecStopDXAudio},
    {"ResetDXAudio", ExecResetDXAudio},
    {"SetAudioFormat", ExecSetAudioFormat},
    {"GetAudioStatus", ExecGetAudioStatus},
    {"GetConfAudioStatus", ExecGetConfAudioStatus},
    {"SendFax", ExecSendFax},
    {"ReceiveFax", ExecReceiveFax},
    {"GetFaxStatus", ExecGetFaxStatus},
    {"AddFax", ExecAddFax},
    {"ClearFax", ExecClearFax},
    {"HangUp", ExecHangUp},
    {"Hold", ExecHold},
    {"Transfer", ExecTransfer},
    {"TransferEx", ExecTransferEx},
    {"DuplexConnect", ExecDuplexConnect},
    {"HalfConnect", ExecHalfConnect},
    {"DuplexDisconnect", ExecDuplexDisconnect},
    {"HalfDisconnect", ExecHalfDisconnect},
    {"RTPDuplexConnect", ExecRTPDuplexConnect},
    {"RTPDuplexDisconnect", ExecRTPDuplexDisconnect},
    {"PlayDTMF", ExecPlayDTMF},
    {"EnableDTMF", ExecEnableDTMF},
    {"DisableDTMF", ExecDisableDTMF},
    {"GetStatus", ExecGetStatus},
    {"GetChanStatus", ExecGetChanStatus},
    {"SetChanStatus", ExecSetChanStatus},
    {"Handle", ExecHandle},
    {"GetRegStatus", ExecGetRegStatus},
    {"StartMusicOnHold", ExecStartMusicOnHold},
    {"StopMusicOnHold", ExecStopMusicOnHold},
    {"MessageText", ExecMessageText},
    {"StartConference", ExecStartConference},
    {"StopConference", ExecStopConference},
    {"SetChanInConference", ExecSetChanInConference},
    {"Redirect", ExecRedirect},
    {"ClearToneList", ExecClearToneList},
    {"AddTone", ExecAddTone},
    {"StartToneDetection", ExecStartToneDetection},
    {"StopToneDetection", ExecStopToneDetection},
    {"PlayAndRecordVideo", ExecPlayAndRecordVideo},
    {"StopVideo", ExecStopVideo},
    {"EnableVAD", ExecEnableVAD},
    {"DisableVAD", ExecDisableVAD},
};

static_assert(sizeof kCommands / sizeof kCommands[0] == 63, "the engine executes 63 commands");

void Execute(std::string_view line, int32_t client) {
    static const NetCmdFields kDefaults = NetCmdServerDefaults();
    NetCmdFields fields = kDefaults;
    const std::string name = ParseNetCmdLine(line, fields);
    for (const CommandEntry& entry : kCommands) {
        if (NetCmdNameIs(name, entry.name)) {
            entry.execute(NetCmdRequest(fields, client));
            return;
        }
    }
}

} // namespace

CQZChannel* FindChannel(int32_t number) {
    CQZServer* server = GetServer();
    return server != nullptr ? server->GetChannel(number) : nullptr;
}

CQZCallControl* FindCallControl(int32_t number) {
    CQZChannel* channel = FindChannel(number);
    return channel != nullptr ? channel->GetCallControl() : nullptr;
}

void AnswerError(int32_t channel, int32_t reason) { SendEvent_Error(channel, reason); }

void handleServerCmd(std::string_view line, int32_t client) {
    const uint32_t start = qzplat::tick_now();
    try {
        Execute(line, client);
    } catch (...) {
        WriteLog(QZ_LOG_ERROR, "********handleServerCmd reached exception. [%s]",
                 MaskSecrets(line).c_str());
    }
    const uint32_t took = qzplat::tick_elapsed(qzplat::tick_now(), start);
    if (took >= kSlowRunMs)
        WriteLog(QZ_LOG_WARNING, "handleServerCmd takes %u ms to run[%s]", took,
                 MaskSecrets(line).c_str());
}

} // namespace QZAPI
