/*
 * Copies the fields needed to answer an INVITE into owned strings, and splits a Via sent-by into
 * host and port.
 */
#include "sip/sip_invite_fields.h"

#include "sipstack/sip_grammar.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

InviteFields ReadInviteFields(const sip_msg& message) {
    InviteFields f;
    ReadInviteFields(message, f);
    return f;
}

void ReadInviteFields(const sip_msg& message, InviteFields& f) {
    auto read = [&message](std::string& field, uint32_t element) {
        // An empty value overwrites the text kept from an earlier message.
        field.assign(message.IEValue(element, 0));
    };
    read(f.from, QZ_IE_SIP_FROM);
    read(f.to, QZ_IE_SIP_TO);
    read(f.fromTag, QZ_IE_SIP_FROM_TAG);
    read(f.toTag, QZ_IE_SIP_TO_TAG);
    read(f.callId, QZ_IE_SIP_CALLID);
    const std::string_view host = message.IEValue(QZ_IE_SIP_CALLID_HOST, 0);
    // The two halves of a Call-ID are stored apart: "7f3" and "pbx" become "7f3@pbx".
    if (!f.callId.empty() && !host.empty()) f.callId.append("@").append(host);
    read(f.via, QZ_IE_SIP_VIA_ADDRESS);
    read(f.requestUri, QZ_IE_SIP_REQUEST_LINE_URI);
    read(f.contact, QZ_IE_SIP_CONTACT);
}

void SplitSentBy(const std::string& sentBy, std::string& host, uint16_t& port) {
    // The default is set first, so each exit has a port: "pbx:99999" gives host "pbx" with 5060,
    // and "pbx:0" keeps 5060 too.
    port = 5060;
    sipgrammar::HostPort hp;
    if (!sipgrammar::ReadHostPort(sentBy, hp)) {
        // Not a sent-by of the grammar (a bad port): the host before it.
        host.assign(sentBy, 0, sentBy.find(':'));
        return;
    }
    host.assign(hp.host);
    if (hp.hasPort && hp.port != 0) port = hp.port;
}

} // namespace QZSIPAPI
