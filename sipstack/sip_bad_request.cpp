/*
 * Finds out why a parsed message cannot be used and builds the 400 for a request. The text from
 * ReceivedMessageFault can be handed to BuildBadRequestAnswer as its reason phrase. Only an absent
 * method, an ACK or an absent Via stops the answer; other missing fields do not.
 */
#include "sipstack/sip_bad_request.h"

#include <string>

#include "base/ascii.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_identifiers.h"

namespace QZSIPAPI {

std::string_view ReceivedMessageFault(const sip_msg& message) {
    // The first fault found is the one told: a message without From and To gives "Missing From".
    if (!message.ParseFault().empty()) return message.ParseFault();
    if (!message.HasIEValue(QZ_IE_SIP_VIA_ADDRESS, 0)) return "Missing Via";
    if (!message.HasIEValue(QZ_IE_SIP_FROM, 0)) return "Missing From";
    if (!message.HasIEValue(QZ_IE_SIP_TO, 0)) return "Missing To";
    if (!message.HasIEValue(QZ_IE_SIP_CALLID, 0)) return "Missing Call-ID";
    if (!message.HasIEValue(QZ_IE_SIP_CSEQ_NUMBER, 0) ||
        !message.HasIEValue(QZ_IE_SIP_CSEQ_METHOD, 0))
        return "Missing CSeq";
    // RFC 3261 8.1.1.5: the CSeq method is the request's method.
    const std::string_view method = message.IEValue(QZ_IE_SIP_REQUEST_LINE_METHOD);
    // A response has no request-line method and passes here; an INVITE with CSeq "1 BYE" does not.
    if (!method.empty() && method != message.IEValue(QZ_IE_SIP_CSEQ_METHOD))
        return "CSeq Method Mismatch";
    return {};
}

bool BuildBadRequestAnswer(const sip_msg& request, std::string_view fault, sip_msg& answer) {
    // Clearing comes before the refusals, so a false return leaves no old fields in the answer.
    answer.Clear();
    const std::string_view method = request.IEValue(QZ_IE_SIP_REQUEST_LINE_METHOD);
    if (method.empty() || QZAPI::EqualsNoCaseAscii(method, "ACK")) return false;
    if (!request.HasIEValue(QZ_IE_SIP_VIA_ADDRESS, 0)) return false;
    answer.AddIE(QZ_IE_SIP_RESPONSE_LINE_PROTVERSION, 0, "SIP/2.0");
    answer.AddIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, "400");
    answer.AddIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, fault.empty() ? "Bad Request" : fault);
    answer.CopyViasFrom(request);
    for (uint32_t number : {QZ_IE_SIP_FROM, QZ_IE_SIP_FROM_TAG, QZ_IE_SIP_TO, QZ_IE_SIP_TO_TAG,
                            QZ_IE_SIP_CALLID, QZ_IE_SIP_CALLID_HOST})
        answer.CopyIEFrom(request, number, 0);
    // A tag the request already carried stays as copied, and none is made without a To.
    if (answer.HasIEValue(QZ_IE_SIP_TO, 0) && !answer.HasIEValue(QZ_IE_SIP_TO_TAG, 0))
        answer.AddIE(QZ_IE_SIP_TO_TAG, 0, MakeSipTag());
    // A CSeq that is no number is not echoed: the writer must not repeat it.
    sipgrammar::CSeq cseq;
    // The parts are joined into the "1 INVITE" form the grammar reads, and the answer takes the
    // parsed values.
    const std::string text = std::string(request.IEValue(QZ_IE_SIP_CSEQ_NUMBER)) + " " +
                             std::string(request.IEValue(QZ_IE_SIP_CSEQ_METHOD));
    if (sipgrammar::ReadCSeq(text, cseq)) {
        answer.AddIE(QZ_IE_SIP_CSEQ_NUMBER, 0, std::to_string(cseq.number));
        answer.AddIE(QZ_IE_SIP_CSEQ_METHOD, 0, cseq.method);
    }
    return true;
}

}  // namespace QZSIPAPI
