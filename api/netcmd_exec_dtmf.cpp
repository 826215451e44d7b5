// Executors of the DTMF and tone commands.
#include "api/netcmd_executors.h"
#include "base/number_text.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZDTMFControl.h"
#include "telephony/CQZToneControl.h"

namespace QZAPI {
namespace {

// The channel's tone control; null after answering 100001.
CQZToneControl* ToneControlOrAnswer(const NetCmdRequest& r) {
    CQZChannel* target = FindChannel(r.ch);
    CQZToneControl* tones = target != nullptr ? target->GetToneControl() : nullptr;
    // A missing channel and a channel without a tone control give the same 100001. The tone
    // commands check nothing else: no call has to be connected and no result is read.
    if (tones == nullptr)
        AnswerError(r.ch, kReasonNoTarget);
    return tones;
}

// The DTMF commands: the channel's DTMF control and call control (100001),
// a connected call (100012), then the operation (the failure reason given).
template <typename Operation>
void OnConnectedDTMF(const NetCmdRequest& r, int32_t failure, Operation operation) {
    CQZChannel* target = FindChannel(r.ch);
    CQZDTMFControl* dtmf = target != nullptr ? target->GetDTMFControl() : nullptr;
    CQZCallControl* call = target != nullptr ? target->GetCallControl() : nullptr;
    // Both controls must exist before the status is read. A missing channel leaves both pointers
    // null, so this one test covers all three cases.
    if (dtmf == nullptr || call == nullptr) {
        AnswerError(r.ch, kReasonNoTarget);
        return;
    }
    if (call->GetStatus() != QZ_CALL_CONNECTED) {
        AnswerError(r.ch, kReasonWrongState);
        return;
    }
    // True or nonzero means success here, so an operation written for the fax helper, where 0 is
    // success, would be reported the wrong way round.
    if (!operation(*dtmf))
        AnswerError(r.ch, failure);
}

} // namespace

void ExecPlayDTMF(const NetCmdRequest& r) {
    OnConnectedDTMF(r, kReasonPlayDTMFFailed,
                    [&](CQZDTMFControl& dtmf) { return dtmf.SendDTMFString(r.Text("Str")); });
}

void ExecEnableDTMF(const NetCmdRequest& r) {
    OnConnectedDTMF(r, kReasonEnableDTMFFailed, [&](CQZDTMFControl& dtmf) {
        // MaxDigit and MaxTime were read when the request was built; only TermStr is looked up
        // here.
        return dtmf.StartReceive(r.maxDigit, r.Text("TermStr"), r.maxTime);
    });
}

void ExecDisableDTMF(const NetCmdRequest& r) {
    OnConnectedDTMF(r, kReasonDisableDTMFFailed,
                    [](CQZDTMFControl& dtmf) { return dtmf.StopReceive(); });
}

void ExecClearToneList(const NetCmdRequest& r) {
    if (CQZToneControl* tones = ToneControlOrAnswer(r))
        tones->ClearTones();
}

void ExecAddTone(const NetCmdRequest& r) {
    // Freq is parsed as a floating-point number from the field itself, since r.Int yields whole
    // numbers only; MaxTime goes along as the second argument of AddTone.
    if (CQZToneControl* tones = ToneControlOrAnswer(r))
        tones->AddTone(ParseFloatPrefix(r.fields.Get("Freq")), r.maxTime);
}

void ExecStartToneDetection(const NetCmdRequest& r) {
    if (CQZToneControl* tones = ToneControlOrAnswer(r))
        tones->Enable();
}

void ExecStopToneDetection(const NetCmdRequest& r) {
    if (CQZToneControl* tones = ToneControlOrAnswer(r))
        tones->Disable();
}

} // namespace QZAPI
