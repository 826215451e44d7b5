#include "sipstack/sip_dialog_fields.h"

#include <charconv>

#include "sipstack/sip_defs.h"
#include "sipstack/sip_grammar.h"

namespace QZSIPAPI {

std::string SipFullCallId(const sip_msg& message) {
    std::string id(message.IEValue(QZ_IE_SIP_CALLID));
    const std::string_view host = message.IEValue(QZ_IE_SIP_CALLID_HOST);
    if (!id.empty() && !host.empty()) {
        id += '@';
        id += host;
    }
    return id;
}

void CopyCallId(sip_msg& to, const sip_msg& from) {
    CopyValueOrClear(to, from, QZ_IE_SIP_CALLID);
    CopyValueOrClear(to, from, QZ_IE_SIP_CALLID_HOST);
}

void WriteTag(sip_msg& message, uint32_t element, std::string_view tag) {
    if (tag.empty()) {
        if (message.FindIE(element)) message.DeleteIE(element, 0);
        return;
    }
    message.PutIE(element, 0, tag);
}

bool ParseCSeqNumber(std::string_view text, uint32_t& number) {
    return sipgrammar::ReadCSeqNumber(text, number);
}

void WriteCSeq(sip_msg& message, uint32_t number, std::string_view method) {
    message.PutIE(QZ_IE_SIP_CSEQ_NUMBER, 0, std::to_string(number));
    if (method.empty()) {
        if (message.FindIE(QZ_IE_SIP_CSEQ_METHOD)) message.DeleteIE(QZ_IE_SIP_CSEQ_METHOD, 0);
    } else {
        message.PutIE(QZ_IE_SIP_CSEQ_METHOD, 0, method);
    }
}

void CopyCSeq(sip_msg& to, const sip_msg& from) {
    CopyValueOrClear(to, from, QZ_IE_SIP_CSEQ_NUMBER);
    CopyValueOrClear(to, from, QZ_IE_SIP_CSEQ_METHOD);
}

void CopyValueOrClear(sip_msg& to, const sip_msg& from, uint32_t element) {
    const std::string_view value = from.IEValue(element);
    if (value.empty()) {
        if (to.FindIE(element)) to.DeleteIE(element, 0);
        return;
    }
    // A value already in place is left as it is (most answers bring the
    // request's own).
    if (to.IEValue(element) == value) return;
    if (&to != &from) {
        to.PutIE(element, 0, value);
        return;
    }
    // A copy first: the value may move while it is stored again.
    to.PutIE(element, 0, std::string(value));
}

}  // namespace QZSIPAPI
