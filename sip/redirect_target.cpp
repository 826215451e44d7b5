#include "sip/redirect_target.h"

#include <string_view>

#include "base/ascii.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_helpers.h"

namespace QZSIPAPI {

std::string RedirectTargetOf(const std::string& contact, const std::string& callee) {
    sipgrammar::NameAddr address;
    if (!sipgrammar::ReadNameAddr(contact, address)) return {};
    std::string_view text = address.uri;
    text = text.substr(0, text.find('?'));
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {};
    const std::string_view scheme = text.substr(0, colon + 1);
    if (!QZAPI::EqualsNoCaseAscii(scheme, "sip:") && !QZAPI::EqualsNoCaseAscii(scheme, "sips:"))
        return {};
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u == 0x7f || c == '|' || c == '"' || c == '<' || c == '>') return {};
    }
    std::string_view user, host, port;
    if (SipSplitUri(text, &user, &host, &port) == 0) return {};
    std::string uri(text);
    if (host.empty()) {
        if (user.empty()) return {};
        std::string_view toUser, toHost, toPort;
        if (SipSplitUri(callee, &toUser, &toHost, &toPort) == 0 || toHost.empty()) return {};
        uri = "sip:" + std::string(user) + "@" + std::string(toHost);
        if (!toPort.empty()) uri.append(":").append(toPort);
    }
    return "<" + uri + ">";
}

} // namespace QZSIPAPI
