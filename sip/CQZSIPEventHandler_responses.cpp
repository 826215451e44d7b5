// The handlers of received responses for calls, and for the accounts'
// transactions that no call owns. Each runs on the server thread with the
// server mutex held and takes the call's channel mutex for its work.
//
// Every final response to an INVITE is acknowledged: by the call that sent
// it, or, when the call was already reset, here (a 2xx also gets a BYE, so
// the far end does not stay connected to nobody).
#include <memory>
#include <string>
#include <string_view>

#include "base/HostAddresses.h"
#include "base/log.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPEventHandler.h"
#include "sip/CQZSIPServer.h"
#include "sip/sip_event_call.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_DETAIL;
using QZAPI::QZ_LOG_ERROR;

namespace {

bool IsInviteResponse(const sip_msg& response) {
    return response.IEValue(QZ_IE_SIP_CSEQ_METHOD) == "INVITE";
}

// The challenge road of a call, by its SIP state.
void AnswerChallenge(CQZSIPGroup* group, CQZSIPAPICC& cc) {
    const int32_t state = cc.GetSIPState();
    auto refuse = [&cc](const char* what) {
        cc.WriteLog(QZ_LOG_ERROR, "The challenge to our %s is not answered.", what);
    };
    switch (state) {
    case QZ_SIPCC_INVITE_SENT:
    case QZ_SIPCC_RECEIVED_TRYING:
    case QZ_SIPCC_RECEIVED_RINGING:
        cc.StopStateTimer();
        cc.SendAck();
        if (cc.GetAuthKind() != QZ_AUTH_NONE) return;
        if (cc.ComputeDigestResponse(group)) {
            cc.RetryCallWithAuth();
            return;
        }
        // Not answered: the challenge ends the call, with its code.
        if (const sip_msg* challenge = cc.GetIncomingMessage()) {
            cc.SetIdleCause(challenge->GetStatusCode(),
                            std::string(challenge->IEValue(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING))
                                .c_str());
        }
        cc.OnDisconnected();
        return;
    case QZ_SIPCC_HOLD_SENT:
    case QZ_SIPCC_UNHOLD_SENT:
        cc.SendAck();
        if (cc.ComputeDigestResponse(group)) {
            cc.HoldCall();
        } else {
            refuse("re-INVITE");
            cc.SetSIPState(state == QZ_SIPCC_HOLD_SENT ? QZ_SIPCC_CONNECTED : QZ_SIPCC_HELD);
        }
        return;
    case QZ_SIPCC_REFER_SENT:
        if (cc.ComputeDigestResponse(group)) {
            cc.SendSIPRefer(group, nullptr, nullptr);
        } else {
            refuse("REFER");
            cc.SetSIPState(QZ_SIPCC_CONNECTED);
        }
        return;
    case QZ_SIPCC_NOTIFY_SENT:
        if (cc.ComputeDigestResponse(group)) {
            cc.SendSIPNotify(group, "refer", "active;expires=60", "SIP/2.0", "100", "Trying");
        } else {
            refuse("NOTIFY");
            cc.SetSIPState(QZ_SIPCC_CONNECTED);
        }
        return;
    case QZ_SIPCC_FINAL_NOTIFY_SENT:
        if (cc.ComputeDigestResponse(group)) {
            cc.SendSIPNotify(group, "refer", "terminated;reason=noresource", "SIP/2.0", "200",
                             "OK");
        } else {
            refuse("NOTIFY");
            cc.SetSIPState(QZ_SIPCC_CONNECTED);
        }
        return;
    case QZ_SIPCC_BYE_SENT:
        if (cc.ComputeDigestResponse(group)) {
            cc.SendBye(group);
        } else {
            refuse("BYE");
            cc.OnDisconnected();
        }
        return;
    default: return;
    }
}

} // namespace

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_TRYING(CQZSIPGroup* group,
                                                         const QZSIPEvent& event) {
    EventCall call(event, "SIP_RESPONSE_TRYING");
    if (!call) return;
    if (!call->TakeEventMessage(group, event.code, false)) return;
    if (call->GetSIPState() == QZ_SIPCC_INVITE_SENT) {
        call->WriteLog(QZ_LOG_DETAIL, "Trying ...");
        call->OnRemoteTrying();
    }
}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_RINGING(CQZSIPGroup* group,
                                                          const QZSIPEvent& event) {
    EventCall call(event, "SIP_RESPONSE_RINGING");
    if (!call) return;
    if (!call->TakeEventMessage(group, event.code, false)) return;
    const int32_t state = call->GetSIPState();
    if (state == QZ_SIPCC_INVITE_SENT || state == QZ_SIPCC_RECEIVED_TRYING ||
        state == QZ_SIPCC_RECEIVED_SESSION_PROGRESS) {
        call->WriteLog(QZ_LOG_DETAIL, "Ringing ...");
        call->OnRemoteRinging();
    }
}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_SESSIONPROGRESS(CQZSIPGroup* group,
                                                                  const QZSIPEvent& event) {
    EventCall call(event, "SIP_RESPONSE_SESSIONPROGRESS");
    if (!call) return;
    if (!call->TakeEventMessage(group, event.code, false)) return;
    const int32_t state = call->GetSIPState();
    if (state == QZ_SIPCC_INVITE_SENT || state == QZ_SIPCC_RECEIVED_TRYING ||
        state == QZ_SIPCC_RECEIVED_RINGING) {
        call->WriteLog(QZ_LOG_DETAIL, "Session Progress ...");
        call->OnRemoteSessionProgress();
    }
}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_OK(CQZSIPGroup* group, const QZSIPEvent& event) {
    std::unique_ptr<sip_msg> copy = CopyEventMessage(group);
    CQZSIPServer* server = GetSIPServer();
    if (copy && server != nullptr && server->OnProxyProbeAnswer(event.connection_id, *copy)) return;
    EventCall call(event, nullptr);
    if (!call) {
        if (copy && server != nullptr &&
            server->OnClientTransactionOK(event.connection_id, *copy) == 0) {
            LearnPublicAddress(group, *copy, false);
            return;
        }
        if (copy && IsInviteResponse(*copy)) {
            AnswerOrphanResponse(group, event, *copy);
            return;
        }
        QZAPI::WriteLog(QZ_LOG_ERROR, "<< ------ SIP_RESPONSE_OK, Cannot find chan for Connection ID:%d",
                        static_cast<int>(event.connection_id));
        return;
    }
    if (!call->TakeEventMessage(group, event.code, false)) return;
    CQZSIPAPICC& cc = *call;
    const sip_msg& response = *cc.GetIncomingMessage();
    switch (cc.GetSIPState()) {
    case QZ_SIPCC_INVITE_SENT:
    case QZ_SIPCC_RECEIVED_TRYING:
    case QZ_SIPCC_RECEIVED_RINGING:
    case QZ_SIPCC_RECEIVED_SESSION_PROGRESS: cc.OnRemoteAnswered(); return;
    case QZ_SIPCC_BYE_SENT:
        // A repeated 2xx of the INVITE still gets its ACK; the BYE's own
        // answer ends the call.
        if (IsInviteResponse(response)) {
            cc.ResendAck();
        } else if (response.IEValue(QZ_IE_SIP_CSEQ_METHOD) == "BYE") {
            cc.OnDisconnected();
        }
        return;
    case QZ_SIPCC_CANCEL_SENT:
        if (IsInviteResponse(response)) {
            // The answer crossed our CANCEL: the call is up on the far side,
            // so it is acknowledged and ended with a BYE.
            const std::string_view contact = response.IEValue(QZ_IE_SIP_CONTACT);
            if (!contact.empty()) cc.UpdateRemoteContact(std::string(contact));
            cc.SaveRouteSet(0);
            cc.SendAck();
            if (cc.GetSIPState() == QZ_SIPCC_CANCEL_SENT) cc.SendBye(group);
        } else {
            // The CANCEL's own 200; the INVITE's 487 still comes and is
            // acknowledged then.
            cc.OnDisconnected();
        }
        return;
    case QZ_SIPCC_CONNECTED:
    case QZ_SIPCC_HELD:
    case QZ_SIPCC_REMOTE_HELD:
        if (IsInviteResponse(response)) {
            // Our ACK was lost: the repeated 2xx gets it again.
            cc.ResendAck();
        } else if (cc.GetSIPState() == QZ_SIPCC_CONNECTED &&
                   response.IEValue(QZ_IE_SIP_CSEQ_METHOD) != "OPTIONS") {
            cc.WriteLog(QZ_LOG_ERROR, "Get SIP_RESPONSE_OK when call is already connected.");
        }
        return;
    case QZ_SIPCC_HOLD_SENT:
        cc.ApplyRemoteSDP(group);
        cc.SendAck();
        cc.SetSIPState(QZ_SIPCC_HELD);
        cc.OnCallHolding(1);
        return;
    case QZ_SIPCC_UNHOLD_SENT:
        cc.ApplyRemoteSDP(group);
        cc.SendAck();
        cc.SetSIPState(QZ_SIPCC_CONNECTED);
        if (cc.GetAudioDirection() == QZ_SDP_SENDRECV) cc.OnCallHolding(0);
        return;
    case QZ_SIPCC_NOTIFY_SENT:
        cc.SetSIPState(QZ_SIPCC_NOTIFY_OK);
        if (cc.GetReferMode() == 1) {
            // The referrer's BYE is due; without it we end the call.
            cc.StartStateTimer(3000);
        } else if (cc.GetReferMode() == 2) {
            cc.MakeReferredCall();
        }
        return;
    case QZ_SIPCC_FINAL_NOTIFY_SENT: cc.SetSIPState(QZ_SIPCC_CONNECTED); return;
    default: return;
    }
}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_UNAUTHORIZED(CQZSIPGroup* group,
                                                               const QZSIPEvent& event) {
    ProcessChallenge(group, event, "RESPONSE_UNAUTHORIZED");
}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_ProxyAuthenicationRequired(
    CQZSIPGroup* group, const QZSIPEvent& event) {
    ProcessChallenge(group, event, "RESPONSE_ProxyAuthenicationRequired");
}

void ProcessChallenge(CQZSIPGroup* group, const QZSIPEvent& event, const char* tag) {
    CQZSIPServer* server = GetSIPServer();
    QZAPI::CQZChannel* channel =
        server != nullptr ? server->FindSIPChannelByConnection(static_cast<int32_t>(event.connection_id))
                          : nullptr;
    if (channel == nullptr) {
        std::unique_ptr<sip_msg> copy = CopyEventMessage(group);
        if (!copy) return;
        // A user that challenges our probe still answered it.
        if (server != nullptr && server->OnProxyProbeAnswer(event.connection_id, *copy)) return;
        // Only an account's own challenge may teach us our public address.
        if (server != nullptr && server->OnClientTransactionChallenge(event.connection_id, *copy) == 0)
            LearnPublicAddress(group, *copy, true);
        return;
    }
    EventCall call(event, tag);
    if (!call) return;
    if (!call->TakeEventMessage(group, event.code, false)) return;
    AnswerChallenge(group, *call);
}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_3xxFinalResponse(CQZSIPGroup* group,
                                                                   const QZSIPEvent& event) {
    EventCall call(event, nullptr);
    if (!call) {
        OrphanFinalResponse(group, event, "3xxFinalResponse");
        return;
    }
    CQZSIPAPICC& cc = *call;
    const int32_t state = cc.GetSIPState();
    if (state != QZ_SIPCC_INVITE_SENT && state != QZ_SIPCC_RECEIVED_TRYING &&
        state != QZ_SIPCC_RECEIVED_RINGING && state != QZ_SIPCC_RECEIVED_SESSION_PROGRESS) {
        // A redirect of an in-dialog request ends nothing by itself.
        EndByFinalResponse(group, event, cc);
        return;
    }
    cc.StopStateTimer();
    if (!cc.TakeEventMessage(group, event.code, true)) return;
    cc.SendAck();
    cc.OnRedirect(group);
    cc.OnDisconnected();
}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_Non2xxFinalResponse(CQZSIPGroup* group,
                                                                      const QZSIPEvent& event) {
    std::unique_ptr<sip_msg> copy = CopyEventMessage(group);
    CQZSIPServer* server = GetSIPServer();
    if (copy && server != nullptr && server->OnProxyProbeAnswer(event.connection_id, *copy)) return;
    EventCall call(event, nullptr);
    if (!call) {
        OrphanFinalResponse(group, event, "SIP_RESPONSE_TransactionTerminated");
        return;
    }
    EndByFinalResponse(group, event, *call);
}

void EndByFinalResponse(CQZSIPGroup* group, const QZSIPEvent& event, CQZSIPAPICC& cc) {
    const int32_t state = cc.GetSIPState();
    switch (state) {
    case QZ_SIPCC_HOLD_SENT:
        if (!cc.TakeEventMessage(group, event.code, false)) return;
        cc.SendAck();
        cc.SetStatus(QZAPI::QZ_CALL_CONNECTED);
        cc.SetSIPState(QZ_SIPCC_CONNECTED);
        cc.OnCallHolding(0);
        return;
    case QZ_SIPCC_UNHOLD_SENT:
        // The unhold was refused: the call stays held and may try again.
        if (!cc.TakeEventMessage(group, event.code, false)) return;
        cc.SendAck();
        cc.SetSIPState(QZ_SIPCC_HELD);
        return;
    case QZ_SIPCC_REFER_SENT:
        cc.TakeEventMessage(group, event.code, false);
        cc.SetSIPState(QZ_SIPCC_CONNECTED);
        return;
    case QZ_SIPCC_NOTIFY_SENT:
    case QZ_SIPCC_FINAL_NOTIFY_SENT:
        cc.TakeEventMessage(group, event.code, false);
        cc.SetSIPState(QZ_SIPCC_CONNECTED);
        if (cc.GetReferMode() == 1) cc.Disconnect();
        return;
    default: break;
    }
    if (state >= QZ_SIPCC_CONNECTED) {
        if (!cc.TakeEventMessage(group, event.code, false)) return;
        // The peer no longer knows the dialog, or a request in it timed
        // out: the call is over (RFC 3261 12.2.1.2).
        const int status = cc.GetIncomingMessage()->GetStatusCode();
        if (status == 481 || status == 408) {
            cc.SetIdleCause(status, status == 481 ? "Call/Transaction Does Not Exist"
                                                  : "Request Timeout");
            cc.Disconnect();
            cc.ResetCallInfo();
        }
        return;
    }
    if (!cc.TakeEventMessage(group, event.code, true)) return;
    // Only a final response to an INVITE is acknowledged (RFC 3261 17.1.1.3).
    if (IsInviteResponse(*cc.GetIncomingMessage())) cc.SendAck();
    cc.OnDisconnected();
}

} // namespace QZSIPAPI
