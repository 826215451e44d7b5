// The handlers of the stack's error and timeout events for calls and for
// the accounts' transactions: a call that lost its peer is ended and reset.
#include <memory>

#include "base/log.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPEventHandler.h"
#include "sip/CQZSIPServer.h"
#include "sip/sip_event_call.h"
#include "sipstack/sip_msg.h"
#include "telephony/qz_idle_causes.h"

namespace QZSIPAPI {

namespace {

// The idle cause a timeout or an unreachable peer gives the host: what the
// far end would have answered (RFC 3261 8.1.3.1).
void RecordFailureCause(CQZSIPAPICC& cc, uint32_t code) {
    switch (code) {
    case QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_REMOTE:
    case QZ_EVENT_SIP_ERROR_INVITE_NO_ACK_FROM_REMOTE:
    case QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_REMOTE:
        cc.SetIdleCause(QZAPI::kIdleNoAnswer.code, QZAPI::kIdleNoAnswer.text);
        break;
    case QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_UNREACHABLE_HOST:
        cc.SetIdleCause(QZAPI::kIdleUnreachable.code, QZAPI::kIdleUnreachable.text);
        break;
    default: break;
    }
}

// A call whose dialog failed: ended when it was up, and reset in any case.
void EndFailedCall(CQZSIPGroup* group, const QZSIPEvent& event, CQZSIPAPICC& cc) {
    cc.TakeEventMessage(group, event.code, false);
    RecordFailureCause(cc, event.code);
    const int32_t state = cc.GetSIPState();
    if (state >= QZ_SIPCC_CONNECTED && state <= QZ_SIPCC_FINAL_NOTIFY_SENT) {
        cc.Disconnect();
    } else if (state == QZ_SIPCC_OK_SENT &&
               event.code == QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_REMOTE) {
        // Our 200 never got its ACK: the stack counts the dialog as confirmed
        // and the session is ended with a BYE (RFC 3261 13.3.1.4).
        cc.SendBye(group);
    }
    cc.ResetCallInfo();
}

} // namespace

void CQZSIPEventHandler::ProcessSIPEvent_NO_RESPONSE_FROM_APP(CQZSIPGroup* group,
                                                              const QZSIPEvent& event) {
    EventCall call(event, "SIP_NO_RESPONSE_FROM_APP");
    if (call) EndFailedCall(group, event, *call);
}

void CQZSIPEventHandler::ProcessSIPEvent_SIP_ERROR(CQZSIPGroup* group, const QZSIPEvent& event) {
    EventCall call(event, nullptr);
    if (call) {
        EndFailedCall(group, event, *call);
        return;
    }
    std::unique_ptr<sip_msg> copy = CopyEventMessage(group);
    CQZSIPServer* server = GetSIPServer();
    if (copy && server != nullptr &&
        server->OnClientTransactionError(event.connection_id, *copy) == 0)
        return;
    QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR, "<< ------ SIP_ERROR, Cannot find chan for Connection ID:%d",
                    static_cast<int>(event.connection_id));
}

} // namespace QZSIPAPI
