/*
 * Moves the Call-ID, tags and CSeq between messages, kept requests and plain strings, one element
 * value at a time. The copy functions write through PutValueOrClear, which stores a value or, when
 * it is empty, removes the element, so a reused target keeps no stale part of an earlier message.
 * Reading a CSeq number is left to the grammar helper.
 */
#include "sipstack/sip_dialog_fields.h"

#include <charconv>

#include "sipstack/sip_defs.h"
#include "sipstack/sip_grammar.h"

namespace QZSIPAPI {

std::string SipFullCallId(const sip_msg& message) {
    std::string id;
    SipFullCallId(message, id);
    return id;
}

void SipFullCallId(const sip_msg& message, std::string& out) {
    out.assign(message.IEValue(QZ_IE_SIP_CALLID));
    const std::string_view host = message.IEValue(QZ_IE_SIP_CALLID_HOST);
    // A host without an id adds nothing, so the result is never "@host"; "a1" with host "pc" gives
    // "a1@pc".
    if (!out.empty() && !host.empty()) {
        out += '@';
        out += host;
    }
}

// The two parts are copied separately, so a source without a host also takes the old host off the
// target, which would otherwise change the full Call-ID.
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
    // The number is written in either case; without a method, an older one is removed so that it
    // does not stand beside the new number.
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

void CopyCallId(sip_msg& to, const sip_dialog_request& from) {
    PutValueOrClear(to, QZ_IE_SIP_CALLID, from.Value(sip_dialog_request::kCallId));
    PutValueOrClear(to, QZ_IE_SIP_CALLID_HOST, from.Value(sip_dialog_request::kCallIdHost));
}

void CopyCSeq(sip_msg& to, const sip_dialog_request& from) {
    PutValueOrClear(to, QZ_IE_SIP_CSEQ_NUMBER, from.Value(sip_dialog_request::kCSeqNumber));
    PutValueOrClear(to, QZ_IE_SIP_CSEQ_METHOD, from.Value(sip_dialog_request::kCSeqMethod));
}

void CopyValueOrClear(sip_msg& to, const sip_msg& from, uint32_t element) {
    const std::string_view value = from.IEValue(element);
    // Within one message the value would be read from the same element that is being written, so
    // that case never reaches PutValueOrClear.
    if (&to != &from) {
        PutValueOrClear(to, element, value);
    } else if (value.empty()) {
        if (to.FindIE(element)) to.DeleteIE(element, 0);
    }
    // Within one message the value is where it is to be.
}

void PutValueOrClear(sip_msg& to, uint32_t element, std::string_view value) {
    if (value.empty()) {
        if (to.FindIE(element)) to.DeleteIE(element, 0);
        return;
    }
    // A value already in place is left as it is (a built answer brings the
    // request's own Call-ID and CSeq).
    const std::string_view current = to.IEValue(element);
    if (current == value) return;
    // PutIE, without looking the element up once more.
    if (current.empty()) {
        to.AddIE(element, 0, value);
    } else {
        to.SetIE(element, 0, value);
    }
}

}  // namespace QZSIPAPI
