/*
 * Splits a SIP address into owned texts and reads its port with 5060 as the default.
 */
#include "sip/sip_uri_parts.h"

#include "sipstack/sip_grammar.h"
#include "sipstack/sip_helpers.h"

namespace QZSIPAPI {

SipUriParts SplitSipAddress(std::string_view text) {
    std::string_view user, host, port;
    SipUriParts parts;
    // Here 0 means failure, and the parts then stay empty. The copies let the result outlive the
    // text.
    if (SipSplitUri(text, &user, &host, &port) != 0) {
        parts.user = std::string(user);
        parts.host = std::string(host);
        parts.port = std::string(port);
    }
    return parts;
}

uint16_t SipPortOr5060(std::string_view port) {
    uint16_t value = 0;
    return sipgrammar::ReadPort(port, value) && value != 0 ? value : 5060;
}

} // namespace QZSIPAPI
