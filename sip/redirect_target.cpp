/*
 * Turns the address in a Contact or Refer-To into a URI fit to dial, or into an empty string.
 * CheckedSipUriOf does the reading and the checks; RedirectTargetOf builds on it, fills in a
 * missing host and adds the brackets.
 */
#include "sip/redirect_target.h"

#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_helpers.h"

namespace QZSIPAPI {

std::string CheckedSipUriOf(const std::string& nameAddr, std::string* headers) {
    if (headers != nullptr) headers->clear();
    sipgrammar::NameAddr address;
    if (!sipgrammar::ReadNameAddr(nameAddr, address)) return {};
    std::string_view text = address.uri;
    const size_t question = text.find('?');
    if (question != std::string_view::npos) {
        // Filled before the scheme and characters are checked, so it may hold text even when the
        // result is empty. The character check does not cover it.
        if (headers != nullptr) headers->assign(text.substr(question + 1));
        text = text.substr(0, question);
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {};
    const std::string_view scheme = text.substr(0, colon + 1);
    if (!QZAPI::EqualsNoCaseAscii(scheme, "sip:") && !QZAPI::EqualsNoCaseAscii(scheme, "sips:"))
        return {};
    for (char c : text) {
        // Unsigned, so that bytes from 0x80 up are not taken for control characters where char is
        // signed.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u == 0x7f || c == '|' || c == '"' || c == '<' || c == '>') return {};
    }
    return std::string(text);
}

std::string RedirectTargetOf(const std::string& contact, const std::string& callee) {
    std::string uri = CheckedSipUriOf(contact);
    if (uri.empty()) return {};
    std::string_view user, host, port;
    if (SipSplitUri(uri, &user, &host, &port) == 0) return {};
    if (host.empty()) {
        if (user.empty()) return {};
        std::string_view toUser, toHost, toPort;
        if (SipSplitUri(callee, &toUser, &toHost, &toPort) == 0 || toHost.empty()) return {};
        // Built apart from uri, because user is a view into it. User bob with the callee's host
        // pbx and port 5070 gives "sip:bob@pbx:5070".
        std::string filled = "sip:" + std::string(user) + "@" + std::string(toHost);
        if (!toPort.empty()) filled.append(":").append(toPort);
        uri = std::move(filled);
    }
    return "<" + uri + ">";
}

} // namespace QZSIPAPI
