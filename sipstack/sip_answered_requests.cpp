/*
 * Keeps final answers under five request fields and finds them again for a repeated request.
 * Remember builds the key from the dialog's request and Match from the parsed one, so both must
 * list the same fields in the same order. The end time goes into the store with each answer: one
 * given at second 100 carries 132.
 */
#include "sipstack/sip_answered_requests.h"

#include <array>

#include "sipstack/sip_defs.h"
#include "sipstack/sip_dialog_request.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {
namespace {

// The key holds views, not copies, so it must not outlive the texts behind it.
std::array<std::string_view, 5> KeyOf(std::string_view callId, const sip_msg& request) {
    return {callId, request.IEValue(QZ_IE_SIP_FROM_TAG), request.IEValue(QZ_IE_SIP_VIA_BRANCH, 0),
            request.IEValue(QZ_IE_SIP_CSEQ_NUMBER), request.IEValue(QZ_IE_SIP_REQUEST_LINE_METHOD)};
}

}  // namespace

void sip_answered_requests::Remember(const sip_dialog_request& request, std::string_view callId,
                                     std::string answer, uint32_t addr, uint16_t port,
                                     int64_t now) {
    if (request.MethodCode() == 0 || request.IsInvite() || request.IsAck()) return;
    if (answer.empty() || addr == 0 || port == 0) return;
    const std::array<std::string_view, 5> key{
        callId, request.Value(sip_dialog_request::kFromTag),
        request.ViaValue(QZ_IE_SIP_VIA_BRANCH, 0), request.Value(sip_dialog_request::kCSeqNumber),
        request.Value(sip_dialog_request::kMethod)};
    // The first answer is the one repeated.
    m_answers.PushIfAbsent(key, {std::move(answer), addr, port}, now + kLifetimeSeconds);
}

const sip_answered_requests::Answer* sip_answered_requests::Match(std::string_view callId,
                                                                  const sip_msg& request) const {
    // Testing for an empty store first spares building the key.
    if (m_answers.Count() == 0 || request.IsInvite() || request.IsAck()) return nullptr;
    return m_answers.Find(KeyOf(callId, request));
}

}  // namespace QZSIPAPI
