// Executors of the DTMF and tone commands.
#include "api/netcmd_executors.h"
#include "base/number_text.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZToneControl.h"

namespace QZAPI {
namespace {

CQZToneControl* FindToneControl(int32_t channel) {
    CQZChannel* target = FindChannel(channel);
    return target != nullptr ? target->GetToneControl() : nullptr;
}

// The DTMF commands need the channel's DTMF control and call control. No
// channel of this build makes a DTMF control yet, so these commands find no
// target and answer so.
void AnswerWithoutDTMFControl(const NetCmdRequest& r) { AnswerError(r.ch, kReasonNoTarget); }

} // namespace

void ExecPlayDTMF(const NetCmdRequest& r) {
    // A line without digits asks for nothing.
    if (r.Text("Str")[0] == '\0')
        return;
    AnswerWithoutDTMFControl(r);
}

void ExecEnableDTMF(const NetCmdRequest& r) { AnswerWithoutDTMFControl(r); }

void ExecDisableDTMF(const NetCmdRequest& r) { AnswerWithoutDTMFControl(r); }

void ExecClearToneList(const NetCmdRequest& r) {
    if (CQZToneControl* tones = FindToneControl(r.ch))
        tones->ClearTones();
}

void ExecAddTone(const NetCmdRequest& r) {
    if (CQZToneControl* tones = FindToneControl(r.ch))
        tones->AddTone(ParseFloatPrefix(r.fields.Get("Freq")), r.maxTime);
}

void ExecStartToneDetection(const NetCmdRequest& r) {
    if (CQZToneControl* tones = FindToneControl(r.ch))
        tones->Enable();
}

void ExecStopToneDetection(const NetCmdRequest& r) {
    if (CQZToneControl* tones = FindToneControl(r.ch))
        tones->Disable();
}

} // namespace QZAPI
