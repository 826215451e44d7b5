/*
 * Chooses the final answer for a request that a call's state cannot take, and sends it.
 * ReInviteRefusal and NoDialogAnswer only fill a RequestAnswer; SendRequestAnswer turns it into a
 * message.
 */
#include "sip/sip_request_answers.h"

#include <memory>
#include <string>

#include "sip/qz_sipcc_state.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

// States not listed get 500 with a Retry-After of one second, so a newly added state is answered
// that way until it has its own case.
RequestAnswer ReInviteRefusal(int32_t sipState) {
    switch (sipState) {
    case QZ_SIPCC_HOLD_SENT:
    case QZ_SIPCC_UNHOLD_SENT:
    case QZ_SIPCC_INVITE_SENT:
    case QZ_SIPCC_RECEIVED_TRYING:
    case QZ_SIPCC_RECEIVED_RINGING:
    case QZ_SIPCC_RECEIVED_SESSION_PROGRESS: return {491, "Request Pending", 0};
    case QZ_SIPCC_BYE_SENT:
    case QZ_SIPCC_CANCEL_SENT:
    case QZ_SIPCC_CANCELLED:
    case QZ_SIPCC_RELEASED:
    case QZ_SIPCC_FINAL_SENT: return NoDialogAnswer();
    default: return {500, "Server Internal Error", 1};
    }
}

RequestAnswer NoDialogAnswer() { return {481, "Call/Transaction Does Not Exist", 0}; }

int SendRequestAnswer(CQZSIPGroup* group, sip_msg* request, uint32_t connectionId,
                      const RequestAnswer& answer) {
    if (group == nullptr || request == nullptr || answer.code == 0) return 0;
    const std::string code = std::to_string(answer.code);
    // The group can send a plain answer by itself. Only one with Retry-After is put together by
    // hand below.
    if (answer.retryAfter <= 0) {
        return group->SendResponse(request, connectionId, code.c_str(), answer.reason);
    }
    sip_msg* raw = nullptr;
    if (group->AllocMessage(&raw) != 0 || raw == nullptr) return 0;
    const std::unique_ptr<sip_msg> response(raw);
    response->AddIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, code);
    response->AddIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, answer.reason);
    if (BuildResponseHeaders(request, response.get(), nullptr) != 0) return 0;
    response->AddIE(QZ_IE_SIP_EXTRA_HEADERS, 0,
                    "Retry-After: " + std::to_string(answer.retryAfter));
    // SendMessage reports success as 0, which is turned into this function's 1.
    return group->SendMessage(response.get(), nullptr, 0, connectionId) == 0 ? 1 : 0;
}

} // namespace QZSIPAPI
