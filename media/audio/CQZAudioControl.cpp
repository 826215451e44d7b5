/*
 * Turns the state changes of audio playing and recording into log lines and event-line messages,
 * and keeps the list of files to play. The status setters filter by mode and by actual change,
 * then go through Report, which works out whom the control belongs to, picks the writer and
 * attaches a byte count. The done handlers take the same route but log first. When no target or no
 * writer is found, the event is dropped silently and the stored status stays changed.
 */
#include "media/audio/CQZAudioControl.h"

#include "media/audio/audio_file_open.h"
#include "media/audio/music_folder.h"
#include "media/dsp/CQZDSP.h"
#include "media/dsp/CQZDSPApp.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZEventLineWriter.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

// Indexed by the done reason, so the order must follow the QZ_AUDIO_DONE_ values. Every text has
// exactly one %s because LogDone passes one argument whatever the reason.
const char* const kPlayDoneText[] = {
    "Playing audio is done, stop reason: DTMF timeout, %s",
    "Playing audio is done, stop reason: get enough DTMF digits, %s",
    "Playing audio is done, stop reason: term DTMF digits is detected, %s",
    "Playing audio is done, stop reason: play done%s",
    "Playing audio is done, stop reason: record done%s",
    "Playing audio is done, stop reason: forced stop%s",
};

// The null entry keeps the play-done slot, so the later reasons stay at their index; LogDone
// prints nothing for it.
const char* const kRecordDoneText[] = {
    "recording audio is done, stop reason: DTMF timeout, %s",
    "recording audio is done, stop reason: get enough DTMF digits, %s",
    "recording audio is done, stop reason: term DTMF digits is detected, %s",
    nullptr,
    "recording audio is done, stop reason: record done%s",
    "recording audio is done, stop reason: forced stop%s",
};

// The text of a reason: the DTMF reasons carry the digits, the others none.
void LogDone(CQZAudioControl& control, const char* const* texts, int32_t reason,
             const char* digits) {
    if (reason < 0 || reason > QZ_AUDIO_DONE_FORCED || texts[reason] == nullptr) return;
    const char* shown = reason <= QZ_AUDIO_DONE_TERMDIGIT ? (digits ? digits : "") : "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    control.WriteLog(QZ_LOG_DETAIL, texts[reason], shown);
#pragma GCC diagnostic pop
}

}  // namespace

// Finds how events name this control: kind 0 with the channel number, 1 with the conference room
// index, or 2 with index 0 for the server's local DSP 0. On false the outputs are not written,
// which is the case when there is no DSP or server, or the DSP is neither of these.
bool CQZAudioControl::ReportTarget(int32_t* dspKind, int32_t* index) const {
    if (GetOwnerChannel() != nullptr) {
        *dspKind = 0;
        *index = GetChannelNumber();
        return true;
    }
    CQZDSP* dsp = m_pAudioApp != nullptr ? m_pAudioApp->GetDSP() : nullptr;
    CQZServer* server = dsp != nullptr ? dsp->GetServer() : nullptr;
    if (server == nullptr) return false;
    // The cast brings both sides to the interface type, so the comparison is between the same base
    // pointers.
    if (server->GetLocalDSP(0) == static_cast<CQZDSPInterface*>(dsp)) {
        *dspKind = 2;
        *index = 0;
        return true;
    }
    for (int32_t i = 0; i < server->GetConferenceRoomCount(); ++i) {
        if (server->GetConferenceRoom(i) == static_cast<CQZDSPInterface*>(dsp)) {
            *dspKind = 1;
            *index = i;
            return true;
        }
    }
    return false;
}

// An owner's writer is null while the switch is off; a DSP's control asks
// the switch itself.
static CQZEventLineWriter* WriterFor(const CQZAudioControl& control, CQZEventLineWriter* owned) {
    return control.GetOwnerChannel() != nullptr ? owned : GetActiveEventLineWriter();
}

void CQZAudioControl::Report(int32_t resource, int32_t status) {
    int32_t kind = 0, index = 0;
    if (!ReportTarget(&kind, &index)) return;
    CQZEventLineWriter* writer = WriterFor(*this, EventWriter());
    if (writer == nullptr) return;
    // An active status decides the counter by itself; otherwise the resource does. Idle on the
    // play resource therefore reports the bytes played, while idle on the single resource, which
    // could have been either, reports 0.
    const uint32_t bytes = status == QZ_AUDIO_PLAYING     ? m_nBytesPlayed
                           : status == QZ_AUDIO_RECORDING  ? m_nBytesRecorded
                           : resource == QZ_AUDIO_RES_PLAY   ? m_nBytesPlayed
                           : resource == QZ_AUDIO_RES_RECORD ? m_nBytesRecorded
                                                             : 0;
    writer->SendEvent_AudioStatus(kind, index, resource, status, bytes);
}

void CQZAudioControl::ReportIdle(int32_t resource) { Report(resource, QZ_AUDIO_IDLE); }
void CQZAudioControl::ReportPlaying(int32_t resource) { Report(resource, QZ_AUDIO_PLAYING); }
void CQZAudioControl::ReportRecording(int32_t resource) { Report(resource, QZ_AUDIO_RECORDING); }
void CQZAudioControl::ReportStatus3(int32_t resource) { Report(resource, QZ_AUDIO_STATUS3); }

// Logging comes before the target lookup, so the line appears even when no event can be sent. The
// event carries the reason unchecked, including values LogDone has no text for, and null digits
// become an empty string.
void CQZAudioControl::OnPlayDone(int32_t reason, const char* digits) {
    LogDone(*this, kPlayDoneText, reason, digits);
    int32_t kind = 0, index = 0;
    if (!ReportTarget(&kind, &index)) return;
    if (CQZEventLineWriter* writer = WriterFor(*this, EventWriter()))
        writer->SendEvent_AudioPlayDone(kind, index, reason, digits ? digits : "");
}

void CQZAudioControl::OnRecordDone(int32_t reason, const char* digits) {
    LogDone(*this, kRecordDoneText, reason, digits);
    int32_t kind = 0, index = 0;
    if (!ReportTarget(&kind, &index)) return;
    if (CQZEventLineWriter* writer = WriterFor(*this, EventWriter()))
        writer->SendEvent_AudioRecordDone(kind, index, reason, digits ? digits : "");
}

// A name of exactly kMaxAudioFileName characters is accepted. A refusal leaves the list as it was,
// so files added earlier still play.
bool CQZAudioControl::AddPlayFile(const char* name, uint32_t offset) {
    if (name == nullptr) return false;
    std::string text(name);
    if (text.size() > kMaxAudioFileName) {
        WriteLog(QZ_LOG_ERROR, "Audio file name is longer than %zu characters, refused.",
                 kMaxAudioFileName);
        return false;
    }
    m_PlayList.push_back({std::move(text), offset});
    return true;
}

void CQZAudioControl::ClearPlayList() { m_PlayList.clear(); }

// Returns 1 whether or not anything was running.
int32_t CQZAudioControl::StopAll() {
    StopPlay();
    StopRecord();
    return 1;
}

// Replaces the current play list with the folder's files, each from offset 0. The idle check must
// come first, since clearing the list would otherwise affect a play in progress.
bool CQZAudioControl::StartMusicOnHold(const char* folder, bool random) {
    if (m_nPlayStatus != QZ_AUDIO_IDLE) {
        WriteLog(QZ_LOG_ERROR, "Trying to start music on hold when it is not idle!");
        return false;
    }
    ClearPlayList();
    for (const std::string& file : ListMusicFiles(folder ? folder : "", kMaxAudioFileName))
        AddPlayFile(file.c_str(), 0);
    // An empty folder ends here with false and without a call to PlayFileList; the previous list
    // is gone by then.
    return GetPlayListCount() > 0 && PlayFileList(true, random);
}

void CQZAudioControl::SetDefaultFormat(int32_t code, int32_t sample, int32_t bits) {
    m_DefaultFormat = {code, sample, bits};
}

// Acts only in single mode, where playing and recording share one status. Setting the same value
// again sends no event, so callers may repeat it freely. The field is stored before reporting, and
// a value without a case is kept but not reported.
void CQZAudioControl::SetStatus(int32_t status) {
    if (m_nMode != QZ_AUDIO_MODE_SINGLE || status == m_nStatus) return;
    m_nStatus = status;
    switch (status) {
    case QZ_AUDIO_IDLE: ReportIdle(QZ_AUDIO_RES_SINGLE); break;
    case QZ_AUDIO_PLAYING: ReportPlaying(QZ_AUDIO_RES_SINGLE); break;
    case QZ_AUDIO_RECORDING: ReportRecording(QZ_AUDIO_RES_SINGLE); break;
    case QZ_AUDIO_STATUS3: ReportStatus3(QZ_AUDIO_RES_SINGLE); break;
    default: break;
    }
}

// The recording half of separate mode; QZ_AUDIO_PLAYING has no case here and would be stored
// without an event.
void CQZAudioControl::SetRecordStatus(int32_t status) {
    if (m_nMode != QZ_AUDIO_MODE_SEPARATE || status == m_nRecordStatus) return;
    m_nRecordStatus = status;
    switch (status) {
    case QZ_AUDIO_IDLE: ReportIdle(QZ_AUDIO_RES_RECORD); break;
    case QZ_AUDIO_RECORDING: ReportRecording(QZ_AUDIO_RES_RECORD); break;
    case QZ_AUDIO_STATUS3: ReportStatus3(QZ_AUDIO_RES_RECORD); break;
    default: break;
    }
}

// The playing half, independent of the record status, so both can be active at once.
// QZ_AUDIO_RECORDING is the value without an event here.
void CQZAudioControl::SetPlayStatus(int32_t status) {
    if (m_nMode != QZ_AUDIO_MODE_SEPARATE || status == m_nPlayStatus) return;
    m_nPlayStatus = status;
    switch (status) {
    case QZ_AUDIO_IDLE: ReportIdle(QZ_AUDIO_RES_PLAY); break;
    case QZ_AUDIO_PLAYING: ReportPlaying(QZ_AUDIO_RES_PLAY); break;
    case QZ_AUDIO_STATUS3: ReportStatus3(QZ_AUDIO_RES_PLAY); break;
    default: break;
    }
}

bool CQZAudioControl::IsPlayingOrRecording() {
    // Each mode has its own status fields, and the setters ignore calls meant for the other mode,
    // so only the current mode's fields are consulted.
    if (m_nMode == QZ_AUDIO_MODE_SINGLE) return m_nStatus != QZ_AUDIO_IDLE;
    return m_nPlayStatus != QZ_AUDIO_IDLE || m_nRecordStatus != QZ_AUDIO_IDLE;
}

}  // namespace QZAPI
