// Executors of the audio commands: play, record, the play list, the audio
// format and status, and music on hold, for a channel (CH: the channel) or a
// conference room (the Conf forms, CH: the room index). Each works on an
// audio control: the channel's, or that of the room's audio application.
#include <sys/stat.h>

#include "api/netcmd_events.h"
#include "api/netcmd_executors.h"
#include "base/CMutex.h"
#include "base/log.h"
#include "media/audio/CQZAudioControl.h"
#include "media/dsp/CQZDSP.h"
#include "media/dsp/CQZDSPApp.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

// Chooses between the two meanings of CH. It decides where the audio control is looked up, whether
// the call state matters, which lock is taken and which DSP number a status line carries.
enum class Form { kChannel, kRoom };

// Tells Busy which half of a separate-mode control the command wants; in single mode it makes no
// difference.
enum class Need { kPlay, kRecord };

// Gives null both for a missing channel and for a channel whose audio control is absent or of
// another type, since dynamic_cast turns either into null.
CQZAudioControl* ChannelAudio(int32_t number) {
    CQZChannel* channel = FindChannel(number);
    return channel != nullptr ? dynamic_cast<CQZAudioControl*>(channel->GetAudioControl()) : nullptr;
}

// A room has no audio control of its own kind; it is reached through the room's DSP and the
// application that DSP owns. A null at any step passes through the casts and comes out as null.
CQZAudioControl* RoomAudio(int32_t index) {
    CQZServer* server = GetServer();
    auto* room = server != nullptr ? dynamic_cast<CQZDSP*>(server->GetConferenceRoom(index)) : nullptr;
    return room != nullptr ? dynamic_cast<CQZAudioControl*>(room->GetOwnAudioApp()) : nullptr;
}

// The command's audio control, or null after answering 100001.
CQZAudioControl* AudioOrAnswer(const NetCmdRequest& r, Form form) {
    // On null the error line has already been sent, so callers just return; answering again would
    // give the client two errors for one command.
    CQZAudioControl* audio = form == Form::kChannel ? ChannelAudio(r.ch) : RoomAudio(r.ch);
    if (audio == nullptr) AnswerError(r.ch, kReasonNoTarget);
    return audio;
}

// Play and record of a channel need a call from dialing to connected.
bool CallAllowsMedia(const NetCmdRequest& r, Form form) {
    // A room has no call behind it, so there is no state to check.
    if (form == Form::kRoom) return true;
    CQZCallControl* call = FindCallControl(r.ch);
    if (call == nullptr) {
        AnswerError(r.ch, kReasonNoTarget);
        return false;
    }
    const int32_t state = call->GetStatus();
    // This is a range test on the numeric order of the call states: everything from dialing up to
    // connected passes. A state inserted between the two would be let through as well.
    if (state < QZ_CALL_DIALING || state > QZ_CALL_CONNECTED) {
        AnswerError(r.ch, kReasonWrongState);
        return false;
    }
    return true;
}

// Tells whether the resource a command needs is in use. A single-mode control has one status for
// both directions, so a running recording blocks playing too; a separate-mode control can play
// while it records.
bool Busy(const CQZAudioControl& audio, Need need) {
    switch (audio.GetMode()) {
    case QZ_AUDIO_MODE_SINGLE: return audio.GetStatus() != QZ_AUDIO_IDLE;
    case QZ_AUDIO_MODE_SEPARATE:
        return need == Need::kPlay ? audio.GetPlayStatus() != QZ_AUDIO_IDLE
                                   : audio.GetRecordStatus() != QZ_AUDIO_IDLE;
    // With an unknown mode no status can be trusted to mean idle, so the command is refused as
    // busy.
    default: return true;
    }
}

// The audio control's lock: a channel's mutex (the SIP audio control takes
// it too), nothing for a room's application, which locks itself.
CMutex* LockOf(const NetCmdRequest& r, Form form) {
    // Null means that nothing is to be locked, which OptionalLock accepts.
    CQZChannel* channel = form == Form::kChannel ? FindChannel(r.ch) : nullptr;
    return channel != nullptr ? &channel->GetChannelMutex() : nullptr;
}

// Holds a mutex for a scope, or does nothing when given null. It lets the channel and room forms
// share one function body, and releases the mutex on each early return after an error answer. The
// mutex is not owned and must outlive the object.
class OptionalLock {
public:
    explicit OptionalLock(CMutex* mutex) : m_pMutex(mutex) {
        if (m_pMutex) m_pMutex->Lock();
    }
    ~OptionalLock() {
        if (m_pMutex) m_pMutex->Unlock();
    }
    // A copy would unlock the same mutex a second time when it is destroyed.
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    CMutex* m_pMutex;
};

// Plays either the given file or the prepared list. After two AddAudio commands, PlayAudio without
// File plays those two; with File, the list is replaced and only that file is played. The lock is
// held from the busy test to Play, so on a channel no other holder of the mutex can start audio in
// between.
void PlayAudio(const NetCmdRequest& r, Form form) {
    CQZAudioControl* audio = AudioOrAnswer(r, form);
    if (audio == nullptr || !CallAllowsMedia(r, form)) return;
    OptionalLock lock(LockOf(r, form));
    if (Busy(*audio, Need::kPlay)) {
        AnswerError(r.ch, kReasonAudioBusy);
        return;
    }
    const char* file = r.Text("File");
    if (*file != '\0') {
        // This must come after the busy test, or a refused command would empty the list of a
        // playback still running. If AddPlayFile then refuses the name, the earlier list is
        // already gone.
        audio->ClearPlayList();
        if (!audio->AddPlayFile(file, r.fields.GetUInt("BeginByte"))) {
            AnswerError(r.ch, kReasonPlayFailed);
            return;
        }
    } else if (audio->GetPlayListCount() == 0) {
        AnswerError(r.ch, kReasonNoFile);
        return;
    }
    if (!audio->Play(r.maxDigit, r.Text("TermStr"), r.maxTime)) AnswerError(r.ch, kReasonPlayFailed);
}

// Follows the order of PlayAudio, but has no list to fall back on, so a file name is required. The
// busy test comes first: a line without a file sent during a recording is answered as busy, not as
// lacking a file.
void RecordAudio(const NetCmdRequest& r, Form form, bool bothDirections) {
    CQZAudioControl* audio = AudioOrAnswer(r, form);
    if (audio == nullptr || !CallAllowsMedia(r, form)) return;
    OptionalLock lock(LockOf(r, form));
    if (Busy(*audio, Need::kRecord)) {
        AnswerError(r.ch, kReasonAudioBusy);
        return;
    }
    const char* file = r.Text("File");
    if (*file == '\0') {
        AnswerError(r.ch, kReasonNoFile);
        return;
    }
    const uint32_t offset = r.fields.GetUInt("BeginByte");
    // Both calls take the same arguments; bothDirections, set by the RecordAudio2 commands, only
    // selects which of the two is made.
    const bool started =
        bothDirections ? audio->RecordBothDirections(file, r.maxDigit, r.Text("TermStr"), r.maxTime, offset)
                       : audio->Record(file, r.maxDigit, r.Text("TermStr"), r.maxTime, offset);
    if (!started) AnswerError(r.ch, kReasonRecordFailed);
}

// Adds a file to the play list for a later play command. The call state is not checked, so a list
// can be prepared before the channel has a call.
void AddAudio(const NetCmdRequest& r, Form form) {
    CQZAudioControl* audio = AudioOrAnswer(r, form);
    if (audio == nullptr) return;
    // The File text is always there (empty by default), so a missing one
    // answers as an empty one.
    const char* file = r.Text("File");
    if (*file == '\0') {
        AnswerError(r.ch, kReasonNoFile);
        return;
    }
    struct stat st {};
    // Used only to learn whether the path exists; the details in st are not read. It runs before
    // the lock is taken, so a slow disk does not hold up other users of the channel. A relative
    // name is resolved against the working directory of the server process.
    if (stat(file, &st) != 0) {
        WriteLog(QZ_LOG_ERROR, "Audio file(%s) doesn't exist!", file);
        AnswerError(r.ch, kReasonNoAudioFile);
        return;
    }
    OptionalLock lock(LockOf(r, form));
    if (Busy(*audio, Need::kPlay)) {
        AnswerError(r.ch, kReasonAudioBusy);
        return;
    }
    // A name too long for the play list is refused, not cut to another path.
    if (!audio->AddPlayFile(file, r.fields.GetUInt("BeginByte"))) AnswerError(r.ch, kReasonNoAudioFile);
}

// Refused while playing, as the list may be in use. In separate mode a running recording does not
// prevent clearing; in single mode it does, because the status is shared.
void ClearAudio(const NetCmdRequest& r, Form form) {
    CQZAudioControl* audio = AudioOrAnswer(r, form);
    if (audio == nullptr) return;
    OptionalLock lock(LockOf(r, form));
    if (Busy(*audio, Need::kPlay)) {
        AnswerError(r.ch, kReasonAudioBusy);
        return;
    }
    audio->ClearPlayList();
}

// Stopping idle audio is not an error and gets no answer. In separate mode each direction is
// stopped only when it is actually recording or playing, so one can be stopped without the other
// having been active.
void StopAudio(const NetCmdRequest& r, Form form) {
    CQZAudioControl* audio = AudioOrAnswer(r, form);
    if (audio == nullptr) return;
    OptionalLock lock(LockOf(r, form));
    if (audio->GetMode() == QZ_AUDIO_MODE_SINGLE) {
        if (audio->GetStatus() != QZ_AUDIO_IDLE) audio->StopAll();
    } else if (audio->GetMode() == QZ_AUDIO_MODE_SEPARATE) {
        if (audio->GetRecordStatus() == QZ_AUDIO_RECORDING) audio->StopRecord();
        if (audio->GetPlayStatus() == QZ_AUDIO_PLAYING) audio->StopPlay();
    }
}

// The number of answer lines depends on the mode: one in single mode, with its byte count fixed at
// 0, and two in separate mode, first the recording and then the playback, each with its own count.
// RESOURCE tells them apart.
void GetAudioStatus(const NetCmdRequest& r, Form form) {
    CQZAudioControl* audio = AudioOrAnswer(r, form);
    if (audio == nullptr) return;
    OptionalLock lock(LockOf(r, form));
    const int32_t dsp = form == Form::kChannel ? 0 : 1;
    if (audio->GetMode() == QZ_AUDIO_MODE_SINGLE) {
        AnswerAudioStatus(dsp, r.ch, QZ_AUDIO_RES_SINGLE, audio->GetStatus(), 0);
    } else if (audio->GetMode() == QZ_AUDIO_MODE_SEPARATE) {
        AnswerAudioStatus(dsp, r.ch, QZ_AUDIO_RES_RECORD, audio->GetRecordStatus(),
                          audio->GetBytesRecorded());
        AnswerAudioStatus(dsp, r.ch, QZ_AUDIO_RES_PLAY, audio->GetPlayStatus(), audio->GetBytesPlayed());
    }
}

// Sets the default format without checking for running audio or the call state. Once the control
// is found, nothing is answered.
void SetAudioFormat(const NetCmdRequest& r, Form form) {
    CQZAudioControl* audio = AudioOrAnswer(r, form);
    if (audio == nullptr) return;
    OptionalLock lock(LockOf(r, form));
    audio->SetDefaultFormat(r.Int("CODE"), r.Int("SAMPLE"), r.Int("BIT"));
}

} // namespace

void ExecPlayAudio(const NetCmdRequest& r) { PlayAudio(r, Form::kChannel); }
// The same CH number means different things in each pair: CH 2 is channel 2 for PlayAudio and the
// room with index 2 here.
void ExecConfPlayAudio(const NetCmdRequest& r) { PlayAudio(r, Form::kRoom); }
void ExecRecordAudio(const NetCmdRequest& r) { RecordAudio(r, Form::kChannel, false); }
void ExecConfRecordAudio(const NetCmdRequest& r) { RecordAudio(r, Form::kRoom, false); }
// The "2" commands record both directions, which the last argument selects.
void ExecRecordAudio2(const NetCmdRequest& r) { RecordAudio(r, Form::kChannel, true); }
void ExecConfRecordAudio2(const NetCmdRequest& r) { RecordAudio(r, Form::kRoom, true); }
void ExecAddAudio(const NetCmdRequest& r) { AddAudio(r, Form::kChannel); }
void ExecConfAddAudio(const NetCmdRequest& r) { AddAudio(r, Form::kRoom); }
void ExecClearAudio(const NetCmdRequest& r) { ClearAudio(r, Form::kChannel); }
void ExecConfClearAudio(const NetCmdRequest& r) { ClearAudio(r, Form::kRoom); }
void ExecStopAudio(const NetCmdRequest& r) { StopAudio(r, Form::kChannel); }
void ExecConfStopAudio(const NetCmdRequest& r) { StopAudio(r, Form::kRoom); }
void ExecGetAudioStatus(const NetCmdRequest& r) { GetAudioStatus(r, Form::kChannel); }
void ExecGetConfAudioStatus(const NetCmdRequest& r) { GetAudioStatus(r, Form::kRoom); }
void ExecSetAudioFormat(const NetCmdRequest& r) { SetAudioFormat(r, Form::kChannel); }
void ExecConfSetAudioFormat(const NetCmdRequest& r) { SetAudioFormat(r, Form::kRoom); }

// Makes no busy or call state test of its own; a refusal by the audio control comes back as false
// and becomes the error answer. File may be empty, and any Random value other than 0 counts as
// true.
void ExecStartMusicOnHold(const NetCmdRequest& r) {
    CQZAudioControl* audio = AudioOrAnswer(r, Form::kChannel);
    if (audio == nullptr) return;
    OptionalLock lock(LockOf(r, Form::kChannel));
    if (!audio->StartMusicOnHold(r.Text("File"), r.random != 0)) AnswerError(r.ch, kReasonStartMusicFailed);
}

// There is no room form of music on hold, so CH is a channel here as well, and its mutex is held
// during the call.
void ExecStopMusicOnHold(const NetCmdRequest& r) {
    CQZAudioControl* audio = AudioOrAnswer(r, Form::kChannel);
    if (audio == nullptr) return;
    OptionalLock lock(LockOf(r, Form::kChannel));
    if (!audio->StopMusicOnHold()) AnswerError(r.ch, kReasonStopMusicFailed);
}

} // namespace QZAPI
