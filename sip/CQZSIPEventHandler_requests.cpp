// The SIP event handler's request roads for calls: a new INVITE reserves a
// channel and offers the call; requests inside a call's dialog go to its
// call control by SIP call state; requests of nobody are answered here.
// Every request that belongs to a dialog gets a final response, so no
// dialog is left to time out in the stack. The proxy and the registrar
// serve their own requests.
#include <cstring>
#include <memory>
#include <string>

#include "base/log.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPEventHandler.h"
#include "sip/CQZSIPHostReports.h"
#include "sip/CQZSIPServer.h"
#include "sip/account_notify.h"
#include "sip/sip_event_call.h"
#include "sip/sip_request_answers.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_DETAIL;
using QZAPI::QZ_LOG_ERROR;

namespace {

// The group's current event message with its source, owned here: taken
// from the stack, not copied, since every request road keeps it or drops
// it with the event.
struct EventRequest {
    std::unique_ptr<sip_msg> message;
    char address[256] = {};
    uint16_t port = 0;

    explicit EventRequest(CQZSIPGroup* group) {
        if (group == nullptr) return;
        sip_msg* taken = nullptr;
        int32_t size = sizeof address;
        if (group->TakeEventMessage(&taken, address, &size, &port) == 0) message.reset(taken);
    }
    explicit operator bool() const { return message != nullptr; }
};

std::string Value(const sip_msg& message, uint32_t element) {
    return std::string(message.IEValue(element, 0));
}

uint32_t CSeqNumber(const sip_msg* message) {
    if (message == nullptr) return 0;
    uint32_t number = 0;
    return sipgrammar::ReadCSeqNumber(message->IEValue(QZ_IE_SIP_CSEQ_NUMBER), number) ? number
                                                                                      : 0;
}

// Makes the request the call's current message.
void MakeCurrent(CQZSIPAPICC& call, EventRequest& request, bool record) {
    call.SetIncomingMessage(QZ_EVENT_SIP_REQUEST, std::move(request.message), request.address,
                            request.port, record);
}

void Answer(CQZSIPGroup* group, sip_msg* request, const QZSIPEvent& event,
            const RequestAnswer& answer) {
    SendRequestAnswer(group, request, event.connection_id, answer);
}

void AnswerOK(CQZSIPGroup* group, sip_msg* request, const QZSIPEvent& event) {
    if (group != nullptr && request != nullptr) {
        group->SendResponse(request, event.connection_id, "200", "OK");
    }
}

// A re-INVITE while the peer's last one waits for its ACK: the same one
// again (a retransmission, which the stack answers) or a new one.
bool RepeatsCurrentRequest(const CQZSIPAPICC& call, const sip_msg& request) {
    const sip_msg* current = call.GetIncomingMessage();
    return current != nullptr && current->IsInvite() && CSeqNumber(current) == CSeqNumber(&request);
}

} // namespace

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_INVITE(CQZSIPGroup* group,
                                                        const QZSIPEvent& event) {
    EventRequest request(group);
    if (!request) return;
    const int id = static_cast<int>(event.connection_id);
    {
        EventCall call(event, nullptr);
        if (call) {
            const int32_t state = call->GetSIPState();
            switch (state) {
            case QZ_SIPCC_CONNECTED:
            case QZ_SIPCC_HELD:
            case QZ_SIPCC_REMOTE_HELD:
                QZAPI::WriteLog(QZ_LOG_DETAIL,
                                "<< ------ SIP_REQUEST_RE_INVITE, Dialog %d already exists.", id);
                MakeCurrent(*call, request, false);
                call->OnReInvite(group);
                return;
            case QZ_SIPCC_TRYING_SENT:
            case QZ_SIPCC_RINGING_SENT:
                QZAPI::WriteLog(QZ_LOG_DETAIL,
                                "<< ------ SIP_REQUEST_RE_INVITE, Dialog %d already exists. May "
                                "not get trying or ring. Send trying again",
                                id);
                group->SIP_Send1xx(request.message.get(), event.connection_id, "100", "Trying");
                return;
            case QZ_SIPCC_OK_SENT:
            case QZ_SIPCC_FINAL_SENT:
            case QZ_SIPCC_NONE:
                // The INVITE again: the stack repeats our final answer.
                break;
            case QZ_SIPCC_REINVITE_RECEIVED:
            case QZ_SIPCC_HOLD_RECEIVED:
            case QZ_SIPCC_UNHOLD_RECEIVED:
                if (RepeatsCurrentRequest(*call, *request.message)) break;
                Answer(group, request.message.get(), event, ReInviteRefusal(state));
                return;
            default:
                Answer(group, request.message.get(), event, ReInviteRefusal(state));
                return;
            }
            QZAPI::WriteLog(QZ_LOG_DETAIL,
                            "<< ------ SIP_REQUEST_INVITE, Dialog %d already exists, but not in "
                            "connected status.",
                            id);
            return;
        }
    }
    CQZSIPServer* server = GetSIPServer();
    const int refused = server != nullptr
                            ? server->OfferInviteToChannel(request.message,
                                                           request.address, request.port,
                                                           event.connection_id)
                            : 486;
    if (refused == 486) {
        group->SendResponse(request.message.get(), event.connection_id, "486", "Busy Here");
    } else if (refused != 0) {
        group->SendResponse(request.message.get(), event.connection_id, "500",
                            "Internal Server Error - Cannot find call control");
    }
}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_BYE(CQZSIPGroup* group,
                                                     const QZSIPEvent& event) {
    EventRequest request(group);
    if (!request) return;
    EventCall call(event, "SIP_REQUEST_BYE");
    if (!call) {
        // A BYE of no call of ours (RFC 3261 section 15.1.2).
        Answer(group, request.message.get(), event, NoDialogAnswer());
        return;
    }
    const int32_t state = call->GetSIPState();
    MakeCurrent(*call, request, false);
    call->Release();
    switch (state) {
    case QZ_SIPCC_CONNECTED:
    case QZ_SIPCC_HELD:
    case QZ_SIPCC_REMOTE_HELD:
    case QZ_SIPCC_REFER_SENT:
    case QZ_SIPCC_NOTIFY_SENT:
    case QZ_SIPCC_NOTIFY_OK:
    case QZ_SIPCC_FINAL_NOTIFY_SENT: break;
    default: call->OnDisconnected(); break;
    }
}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_ACK(CQZSIPGroup* group,
                                                     const QZSIPEvent& event) {
    EventRequest request(group);
    if (!request) return;
    EventCall call(event, "SIP_REQUEST_ACK");
    if (!call) return;
    const int32_t state = call->GetSIPState();
    const bool acksCurrent = RepeatsCurrentRequest(*call, *request.message);
    switch (state) {
    case QZ_SIPCC_OK_SENT:
        MakeCurrent(*call, request, false);
        call->StopStateTimer();
        call->ApplyLateAnswerSDP(group);
        call->OnConnAck();
        break;
    case QZ_SIPCC_FINAL_SENT:
        MakeCurrent(*call, request, false);
        call->OnReleased();
        break;
    case QZ_SIPCC_REINVITE_RECEIVED:
    case QZ_SIPCC_HOLD_RECEIVED:
    case QZ_SIPCC_UNHOLD_RECEIVED:
        // Only the ACK of the re-INVITE the call answered completes it; an
        // ACK of a refusal (another CSeq) changes nothing.
        if (!acksCurrent) break;
        MakeCurrent(*call, request, false);
        if (state == QZ_SIPCC_HOLD_RECEIVED) {
            call->SetSIPState(QZ_SIPCC_REMOTE_HELD);
            call->OnCallHolding(1);
            break;
        }
        call->ApplyLateAnswerSDP(group);
        call->SetSIPState(QZ_SIPCC_CONNECTED);
        if (state == QZ_SIPCC_UNHOLD_RECEIVED) call->OnCallHolding(0);
        break;
    default: break;
    }
}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_CANCEL(CQZSIPGroup* group,
                                                        const QZSIPEvent& event) {
    EventRequest request(group);
    if (!request) return;
    EventCall call(event, "SIP_RESPONSE_CANCEL");
    if (!call) {
        Answer(group, request.message.get(), event, NoDialogAnswer());
        return;
    }
    const int32_t state = call->GetSIPState();
    if (state == QZ_SIPCC_TRYING_SENT || state == QZ_SIPCC_RINGING_SENT ||
        (state == QZ_SIPCC_NONE && call->GetStatus() == QZAPI::QZ_CALL_OFFERED)) {
        MakeCurrent(*call, request, true);
        call->Release();
        return;
    }
    if (state != QZ_SIPCC_OK_SENT) {
        QZAPI::WriteLog(QZ_LOG_ERROR, "<< ------ SIP_RESPONSE_CANCEL, not in right status.");
    }
    // The INVITE has its final answer: the CANCEL changes nothing and is
    // answered 200 (RFC 3261 section 9.2); the call goes on.
    AnswerOK(group, request.message.get(), event);
}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_OPTIONS(CQZSIPGroup* group,
                                                         const QZSIPEvent& event) {
    EventRequest request(group);
    if (!request) return;
    group->SIP_SendOK(request.message.get(), event.connection_id, 1);
}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_NOTIFY(CQZSIPGroup* group,
                                                        const QZSIPEvent& event) {
    EventRequest request(group);
    if (!request) return;
    EventCall call(event, nullptr);
    if (call) {
        if (call->GetSIPState() == QZ_SIPCC_REFER_SENT) {
            MakeCurrent(*call, request, false);
            call->OnReferNotify(group);
            return;
        }
        // No subscription of this call expects it (RFC 6665 section 4.1.3).
        Answer(group, request.message.get(), event,
               RequestAnswer{481, "Subscription Does Not Exist", 0});
        return;
    }
    // Outside a call a NOTIFY belongs to a subscription of an account.
    ReportAccountNotify(GetSIPServer(), *request.message);
    AnswerOK(group, request.message.get(), event);
}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_REFER(CQZSIPGroup* group,
                                                       const QZSIPEvent& event) {
    EventRequest request(group);
    if (!request) return;
    EventCall call(event, "SIP_REQUEST_REFER");
    if (!call) {
        Answer(group, request.message.get(), event, NoDialogAnswer());
        return;
    }
    const int32_t state = call->GetSIPState();
    if (state == QZ_SIPCC_CONNECTED || state == QZ_SIPCC_REMOTE_HELD) {
        MakeCurrent(*call, request, false);
        call->OnRefer(group);
        return;
    }
    // Not while the call is not up: the engine's own refusal.
    Answer(group, request.message.get(), event, RequestAnswer{488, "Not Acceptable Here", 0});
}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_MESSAGE(CQZSIPGroup* group,
                                                         const QZSIPEvent& event) {
    EventRequest request(group);
    if (!request) return;
    int32_t channel = -1;
    if (CQZSIPServer* server = GetSIPServer()) {
        if (QZAPI::CQZChannel* found =
                server->FindSIPChannelByConnection(static_cast<int32_t>(event.connection_id))) {
            channel = found->GetGlobalNumber();
        }
    }
    const sip_msg& message = *request.message;
    if (CQZSIPHostReports* reports = GetSIPHostReports()) {
        const std::string body = Value(message, QZ_IE_TEXT_PLAIN_BODY).substr(0, 2048);
        reports->OnRecvMessageText(channel, Value(message, QZ_IE_SIP_FROM).substr(0, 512).c_str(),
                                   Value(message, QZ_IE_SIP_TO).substr(0, 512).c_str(),
                                   Value(message, QZ_IE_SIP_REQUEST_LINE_URI).substr(0, 512).c_str(),
                                   Value(message, QZ_IE_SIP_VIA_ADDRESS).substr(0, 512).c_str(),
                                   body.c_str());
    }
    AnswerOK(group, request.message.get(), event);
}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_INFO(CQZSIPGroup* group,
                                                      const QZSIPEvent& event) {
    EventRequest request(group);
    if (!request) return;
    // Answered 200 in every case; the digits it carries reach the call only
    // while the call is up.
    AnswerOK(group, request.message.get(), event);
    EventCall call(event, "SIP_REQUEST_INFO");
    if (!call) return;
    const int32_t state = call->GetSIPState();
    MakeCurrent(*call, request, false);
    if (state == QZ_SIPCC_CONNECTED || state == QZ_SIPCC_HELD || state == QZ_SIPCC_REMOTE_HELD) {
        call->OnInfo(group);
    }
}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_OTHER(CQZSIPGroup* group,
                                                       const QZSIPEvent& event) {
    EventRequest request(group);
    if (!request) return;
    group->SendResponse(request.message.get(), event.connection_id, "501", "Not Implemented");
}

} // namespace QZSIPAPI
