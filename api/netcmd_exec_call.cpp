// Executors of the call commands: they drive a channel's call control.
#include <string>

#include "api/netcmd_events.h"
#include "api/netcmd_executors.h"
#include "api/netcmd_transport.h"
#include "base/CMutex.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

// Longest DESC text, in characters, that ExecHangUp stores with the idle cause: of a 600-character
// text the first 511 remain.
constexpr size_t kMaxIdleCauseText = 511;

bool StateIs(const CQZCallControl& call, int32_t state) { return call.GetStatus() == state; }

// The call control of the command's channel, or null after answering
// 100001.
CQZCallControl* CallOrAnswer(const NetCmdRequest& r) {
    CQZCallControl* call = FindCallControl(r.ch);
    // The refusal is sent here, so a caller that gets null just returns; answering again would
    // send a second error line for one command.
    if (call == nullptr)
        AnswerError(r.ch, kReasonNoTarget);
    return call;
}

// The common shape of the commands that answer an offered call: the call
// must be offered (100013) and the operation succeed (the reason given).
template <typename Operation>
void OnOfferedCall(const NetCmdRequest& r, int32_t failure, Operation operation) {
    CQZCallControl* call = CallOrAnswer(r);
    if (call == nullptr)
        return;
    if (!StateIs(*call, QZ_CALL_OFFERED)) {
        AnswerError(r.ch, kReasonNotOffered);
        return;
    }
    // The call control operations answer 0 for failure, the opposite of the fax and connection
    // operations, so an operation passed in here must return nonzero when it succeeds.
    if (operation(*call) == 0)
        AnswerError(r.ch, failure);
}

// Make and MakeEx: an idle or reserved call gets its connection id before
// it is placed.
template <typename Operation> void PlaceCall(const NetCmdRequest& r, Operation operation) {
    CQZCallControl* call = CallOrAnswer(r);
    if (call == nullptr)
        return;
    if (!StateIs(*call, QZ_CALL_IDLE) && !StateIs(*call, QZ_CALL_RESERVED)) {
        AnswerError(r.ch, kReasonNotIdle);
        return;
    }
    // The id is taken from the command sequence only after both refusals are past, so a refused
    // command uses up no number. Nothing here takes it back when the operation fails.
    call->SetConnectionId(NextCmdSequence());
    if (operation(*call) == 0)
        AnswerError(r.ch, kReasonMakeFailed);
}

// Shared by Transfer and TransferEx. CH names the call to transfer in both; replacingChannel is -1
// for a plain transfer and CH1 for TransferEx.
void Transfer(const NetCmdRequest& r, int32_t replacingChannel) {
    CQZCallControl* call = CallOrAnswer(r);
    if (call == nullptr)
        return;
    if (!StateIs(*call, QZ_CALL_CONNECTED) && !StateIs(*call, QZ_CALL_OFFERED)) {
        AnswerError(r.ch, kReasonWrongState);
        return;
    }
    if (call->TransferCall(r.Text("Callee"), replacingChannel) == 0)
        AnswerError(r.ch, kReasonTransferFailed);
}

void SetVAD(const NetCmdRequest& r, int32_t enabled) {
    // No state is required and no result is read: an existing call control gets the setting
    // whatever its status, and only a missing one is answered.
    if (CQZCallControl* call = CallOrAnswer(r))
        call->SetVADEnabled(enabled);
}

} // namespace

void ExecMake(const NetCmdRequest& r) {
    PlaceCall(
        r, [&](CQZCallControl& call) { return call.MakeCall(r.Text("Caller"), r.Text("Callee")); });
}

void ExecMakeEx(const NetCmdRequest& r) {
    PlaceCall(r, [&](CQZCallControl& call) {
        return call.MakeCallEx(r.Text("Caller"), r.Text("Callee"), r.Text("URI"), r.Text("Contact"),
                               r.Text("AuthName"), r.Text("AuthPassword"), r.Text("DestIP"),
                               static_cast<uint16_t>(r.Int("DestPort")));
    });
}

void ExecSessionProgress(const NetCmdRequest& r) {
    OnOfferedCall(r, kReasonProgressFailed,
                  [&](CQZCallControl& call) { return call.SendSessionProgress(r.Text("File")); });
}

void ExecRing(const NetCmdRequest& r) {
    OnOfferedCall(r, kReasonRingFailed, [](CQZCallControl& call) { return call.Ring(); });
}

void ExecAccept(const NetCmdRequest& r) {
    OnOfferedCall(r, kReasonAcceptFailed, [](CQZCallControl& call) { return call.Accept(); });
}

void ExecAnswer(const NetCmdRequest& r) {
    OnOfferedCall(r, kReasonAnswerFailed, [](CQZCallControl& call) {
        const int32_t answered = call.Answer();
        // Only a successful answer moves the call to connecting. On 0 this code leaves the status
        // as it was, and the returned 0 makes OnOfferedCall send 100022.
        if (answered != 0)
            call.SetStatus(QZ_CALL_CONNECTING);
        return answered;
    });
}

void ExecHold(const NetCmdRequest& r) {
    CQZCallControl* call = CallOrAnswer(r);
    if (call == nullptr)
        return;
    if (!StateIs(*call, QZ_CALL_CONNECTED)) {
        AnswerError(r.ch, kReasonWrongState);
        return;
    }
    if (call->HoldCall() == 0)
        AnswerError(r.ch, kReasonHoldFailed);
}

void ExecTransfer(const NetCmdRequest& r) { Transfer(r, -1); }

void ExecTransferEx(const NetCmdRequest& r) { Transfer(r, r.ch1); }

void ExecRedirect(const NetCmdRequest& r) {
    CQZCallControl* call = CallOrAnswer(r);
    if (call == nullptr)
        return;
    // Redirect needs an offered call, as OnOfferedCall does, but refuses with 100012 instead of
    // 100013, and its failure shares 100024 with the transfers.
    if (!StateIs(*call, QZ_CALL_OFFERED)) {
        AnswerError(r.ch, kReasonWrongState);
        return;
    }
    if (call->RedirectCall(r.Text("Callee"), r.Text("RespCode"), r.Text("RespText")) == 0)
        AnswerError(r.ch, kReasonTransferFailed);
}

void ExecHangUp(const NetCmdRequest& r) {
    CQZCallControl* call = CallOrAnswer(r);
    if (call == nullptr)
        return;
    // Read once, so that inCall and the disconnecting test below judge the same value even if the
    // status changes in between.
    const int32_t state = call->GetStatus();
    const bool inCall = state == QZ_CALL_DIALING || state == QZ_CALL_RINGING ||
                        state == QZ_CALL_OFFERED || state == QZ_CALL_CONNECTED;
    // A call already disconnecting passes this test but skips the cause and Disconnect, so a
    // HangUp sent in that state goes straight to the reset.
    if (!inCall && state != QZ_CALL_DISCONNECTING) {
        AnswerError(r.ch, kReasonWrongState);
        return;
    }
    if (inCall) {
        {
            // The cause is stored before Disconnect so that it is in place while the call ends.
            // The inner block releases the mutex first, so Disconnect runs without this lock being
            // held.
            CMutexLock lock(call->GetChannelMutex());
            const std::string text = std::string(r.Text("DESC")).substr(0, kMaxIdleCauseText);
            call->SetIdleCause(r.Int("CODE"), text.c_str());
        }
        if (call->Disconnect() != 0)
            return;
    }
    // A call that cannot be ended the normal way is reset in place.
    CMutexLock lock(call->GetChannelMutex());
    call->ResetCallInfo();
}

void ExecSetChanStatus(const NetCmdRequest& r) {
    CQZCallControl* call = CallOrAnswer(r);
    if (call == nullptr)
        return;
    const int32_t status = r.Int("Status");
    if (!IsValidCallStatus(status)) {
        AnswerError(r.ch, kReasonBadField);
        return;
    }
    call->SetStatus(status);
}

void ExecGetChanStatus(const NetCmdRequest& r) {
    if (CQZCallControl* call = CallOrAnswer(r))
        SendEvent_ChanStatus(r.ch, call->GetStatus());
}

void ExecGetStatus(const NetCmdRequest& r) {
    if (r.ch != -1) {
        ExecGetChanStatus(r);
        return;
    }
    // CH -1 asks about the whole server. The event carries the highest channel number, not the
    // count: with 8 channels it sends 7.
    if (CQZServer* server = GetServer())
        SendEvent_StatusRange(server->GetChannelCount() - 1);
    else
        AnswerError(r.ch, kReasonNoTarget);
}

// No call control of this engine plays or records video.
void ExecPlayAndRecordVideo(const NetCmdRequest& r) {
    if (CallOrAnswer(r) != nullptr)
        AnswerError(r.ch, kReasonNotBuilt);
}

void ExecStopVideo(const NetCmdRequest& r) {
    if (CallOrAnswer(r) != nullptr)
        AnswerError(r.ch, kReasonNotBuilt);
}

void ExecEnableVAD(const NetCmdRequest& r) { SetVAD(r, 1); }

void ExecDisableVAD(const NetCmdRequest& r) { SetVAD(r, 0); }

} // namespace QZAPI
