#include "sip/sip_uri_parts.h"

#include "sipstack/sip_helpers.h"

namespace QZSIPAPI {

SipUriParts SplitSipAddress(std::string_view text) {
    std::string_view user, host, port;
    SipUriParts parts;
    if (SipSplitUri(text, &user, &host, &port) != 0) {
        parts.user = std::string(user);
        parts.host = std::string(host);
        parts.port = std::string(port);
    }
    return parts;
}

uint16_t SipPortOr5060(std::string_view port) {
    int value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return 5060;
        value = value * 10 + (c - '0');
        if (value > 65535) return 5060;
    }
    return value > 0 ? static_cast<uint16_t>(value) : 5060;
}

} // namespace QZSIPAPI
