/*
 * Decides on routing without keeping state: one half reads the host's textual answer, the other
 * checks a request before it is relayed. ClassifyRoutingAnswer sorts the answer into a kind, and
 * ParseRoutingInstruction takes the "|" form apart. CheckProxyRequest refuses requests that are
 * incomplete, out of hops or looping. It finds loops by computing the branch with ProxyBranchFor
 * again, so that function must give the same result for the same fields as when the Via was
 * written.
 */
#include "sip/proxy_routing.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "base/ascii.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The element without its first `cut` characters and its trailing ">".
std::string Inner(std::string_view element, size_t cut) {
    // "User<bob>" with a cut of 5 leaves "bob>" and then "bob". The size test keeps substr within
    // the text.
    std::string_view value = element.size() > cut ? element.substr(cut) : std::string_view();
    if (!value.empty() && value.back() == '>') value.remove_suffix(1);
    return std::string(value);
}

std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

RoutingInstruction ParseRoutingInstruction(std::string_view text) {
    RoutingInstruction instruction;
    size_t start = 0;
    // With "To<sip:a@b>|NewSession" the first round ends at 11 and the second starts at 12 and
    // ends at 22, the size. The start then becomes 23 and the loop ends. Empty elements are
    // skipped, and a later element of the same kind replaces an earlier one.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('|', start), text.size());
        const std::string element = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (element.empty()) continue;
        // "To<" and "From<" keep their brackets: "<sip:...>" is an address.
        if (Contains(element, "To<")) {
            instruction.to = element.substr(element.find("To<") + 2);
        } else if (Contains(element, "From<")) {
            instruction.from = element.substr(element.find("From<") + 4);
        } else if (Contains(element, "User<")) {
            instruction.user = Inner(element, 5);
        } else if (Contains(element, "Password<")) {
            instruction.password = Inner(element, 9);
        } else if (Contains(element, "RequestURI<")) {
            instruction.requestUri = Inner(element, 11);
        } else if (Contains(element, "DestIP<")) {
            instruction.destIp = Inner(element, 7);
        } else if (Contains(element, "DestPort<")) {
            // Text that does not start with a number gives 0, the same as no DestPort at all.
            instruction.destPort = std::atoi(Inner(element, 9).c_str());
        } else if (QZAPI::EqualsNoCaseAscii(element, "NewSession")) {
            instruction.newSession = true;
        } else {
            // An element without a known keyword is taken as the target itself.
            instruction.to = element;
        }
    }
    return instruction;
}

RoutingAnswerKind ClassifyRoutingAnswer(std::string_view answer) {
    const std::string text = Trimmed(answer);
    if (QZAPI::EqualsNoCaseAscii(text, "channel")) return RoutingAnswerKind::kChannel;
    if (QZAPI::EqualsNoCaseAscii(text, "unauthorized")) return RoutingAnswerKind::kUnauthorized;
    // Tested before "sip:", because an instruction usually holds addresses as well. Whatever
    // matches none of the tests, empty text included, is kRegistration.
    if (Contains(text, "|")) return RoutingAnswerKind::kInstruction;
    if (Contains(text, "sip:")) return RoutingAnswerKind::kAddress;
    return RoutingAnswerKind::kRegistration;
}

int32_t ReadMaxForwards(const sip_msg& request) {
    const std::string_view value = request.IEValue(QZ_IE_SIP_MAX_FORWARDS);
    if (value.empty()) return 70;
    int32_t number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return 0; // unreadable counts as spent
        number = number * 10 + (c - '0');
        // Stopping here keeps the number from overflowing, however many digits follow: "1000" goes
        // 1, 10, 100 and returns 255 at the fourth digit.
        if (number > 255) return 255;
    }
    return number;
}

std::optional<ProxyRefusal> CheckProxyRequest(const sip_msg& request,
                                              const std::vector<std::string>& ownSentBy) {
    if (!request.HasIEValue(QZ_IE_SIP_REQUEST_LINE_URI, 0) ||
        !request.HasIEValue(QZ_IE_SIP_TO, 0) || !request.HasIEValue(QZ_IE_SIP_FROM, 0)) {
        return ProxyRefusal{400, "Bad Request"};
    }
    if (request.HasIEValue(QZ_IE_SIP_MAX_FORWARDS, 0) && ReadMaxForwards(request) <= 0) {
        return ProxyRefusal{483, "Too Many Hops"};
    }
    const int vias = request.GetIECount(QZ_IE_SIP_VIA_ADDRESS);
    // Every Via is looked at, not just the top one, since a loop through other proxies puts theirs
    // above ours.
    for (int i = 0; i < vias; ++i) {
        const std::string_view branch = request.IEValue(QZ_IE_SIP_VIA_BRANCH, i);
        if (branch.substr(0, kProxyBranchPrefix.size()) != kProxyBranchPrefix) continue;
        if (branch != ProxyBranchFor(request)) continue; // a spiral
        const std::string_view sentBy = request.IEValue(QZ_IE_SIP_VIA_ADDRESS, i);
        for (const std::string& own : ownSentBy) {
            // A matching branch is not enough: another proxy running this code may compute the
            // same one, so the address must be ours too.
            if (QZAPI::EqualsNoCaseAscii(sentBy, own)) return ProxyRefusal{482, "Loop Detected"};
        }
    }
    return std::nullopt;
}

std::string ProxyBranchFor(const sip_msg& request) {
    size_t hash = 0;
    // The CSeq method is left out, so a CANCEL gets the branch of the INVITE it cancels, by which
    // the next hop matches the two. The order of the fields counts in the hash.
    for (const uint32_t element : {QZ_IE_SIP_REQUEST_LINE_URI, QZ_IE_SIP_FROM_TAG,
                                   QZ_IE_SIP_CALLID, QZ_IE_SIP_CSEQ_NUMBER}) {
        hash = hash * 1000003u ^ std::hash<std::string_view>{}(request.IEValue(element));
    }
    char text[32];
    std::snprintf(text, sizeof text, "%016zx", hash);
    return std::string(kProxyBranchPrefix) + text;
}

} // namespace QZSIPAPI
