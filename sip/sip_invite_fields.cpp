#include "sip/sip_invite_fields.h"

#include "sipstack/sip_grammar.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

std::string Value(const sip_msg& message, uint32_t element) {
    return std::string(message.IEValue(element, 0));
}

} // namespace

InviteFields ReadInviteFields(const sip_msg& message) {
    InviteFields f;
    f.from = Value(message, QZ_IE_SIP_FROM);
    f.to = Value(message, QZ_IE_SIP_TO);
    f.fromTag = Value(message, QZ_IE_SIP_FROM_TAG);
    f.toTag = Value(message, QZ_IE_SIP_TO_TAG);
    f.callId = Value(message, QZ_IE_SIP_CALLID);
    const std::string_view host = message.IEValue(QZ_IE_SIP_CALLID_HOST, 0);
    if (!f.callId.empty() && !host.empty()) f.callId.append("@").append(host);
    f.via = Value(message, QZ_IE_SIP_VIA_ADDRESS);
    f.requestUri = Value(message, QZ_IE_SIP_REQUEST_LINE_URI);
    f.contact = Value(message, QZ_IE_SIP_CONTACT);
    return f;
}

void SplitSentBy(const std::string& sentBy, std::string& host, uint16_t& port) {
    port = 5060;
    sipgrammar::HostPort hp;
    if (!sipgrammar::ReadHostPort(sentBy, hp)) {
        // Not a sent-by of the grammar (a bad port): the host before it.
        host = sentBy.substr(0, sentBy.find(':'));
        return;
    }
    host = std::string(hp.host);
    if (hp.hasPort && hp.port != 0) port = hp.port;
}

} // namespace QZSIPAPI
