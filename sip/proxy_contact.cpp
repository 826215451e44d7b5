/*
 * Picks apart Contact text without a full parser. A list is cut down to its first contact, whose
 * expires parameter can then be read, removed or turned into a number; FindExpires gives the
 * reader and the cutter the same position. Nothing keeps state, and malformed text gives a
 * fallback result rather than an error.
 */
#include "sip/proxy_contact.h"

#include <climits>

#include "base/ascii.h"
#include "sip/sip_uri_parts.h"

namespace QZSIPAPI {

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Where the parameters of the contact itself begin: after ">" of a
// name-addr, else at the first ";" (RFC 3261 section 20.10).
size_t ParamsStart(std::string_view contact) {
    // Starting past the ">" keeps a parameter inside the brackets, which belongs to the URI, from
    // counting as the contact's.
    const size_t close = contact.find('>');
    return close != std::string_view::npos ? close + 1 : 0;
}

// The position of ";expires=" among the contact's parameters, or npos.
size_t FindExpires(std::string_view contact) {
    static constexpr std::string_view kName = ";expires=";
    for (size_t at = contact.find(';', ParamsStart(contact)); at != std::string_view::npos;
         at = contact.find(';', at + 1)) {
        std::string_view rest = contact.substr(at);
        if (rest.size() >= kName.size() &&
            QZAPI::EqualsNoCaseAscii(rest.substr(0, kName.size()), kName)) {
            return at;
        }
    }
    return std::string_view::npos;
}

} // namespace

std::string FirstContact(std::string_view contacts) {
    bool quoted = false;
    int angle = 0;
    for (size_t i = 0; i < contacts.size(); ++i) {
        const char c = contacts[i];
        // A quote after a backslash does not toggle, so the comma in "Desk \"A, B\"" stays part of
        // the display name.
        if (c == '"' && (i == 0 || contacts[i - 1] != '\\')) quoted = !quoted;
        if (quoted) continue;
        if (c == '<') ++angle;
        if (c == '>' && angle > 0) --angle;
        if (c == ',' && angle == 0) return std::string(Trimmed(contacts.substr(0, i)));
    }
    return std::string(Trimmed(contacts));
}

std::optional<std::string> ContactExpiresParam(std::string_view contact) {
    const size_t at = FindExpires(contact);
    if (at == std::string_view::npos) return std::nullopt;
    // 9 is the length of ";expires=".
    const size_t start = at + 9;
    const size_t end = contact.find(';', start);
    return std::string(Trimmed(contact.substr(start, end == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : end - start)));
}

std::string CutExpiresParam(std::string_view contact) {
    const size_t at = FindExpires(contact);
    if (at == std::string_view::npos) return std::string(contact);
    // The next ";" stays with the rest: "<sip:a@h>;expires=60;q=0.5" becomes "<sip:a@h>;q=0.5".
    const size_t end = contact.find(';', at + 1);
    std::string out(contact.substr(0, at));
    if (end != std::string_view::npos) out += contact.substr(end);
    return out;
}

int32_t ExpiresNumber(std::string_view text) {
    text = Trimmed(text);
    if (text.empty()) return -2;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -2;
        // Capping at each digit keeps the int64_t from overflowing, and scanning on still turns a
        // later non-digit into -2.
        value = std::min<int64_t>(value * 10 + (c - '0'), INT32_MAX);
    }
    return static_cast<int32_t>(value);
}

bool SameContactAddress(std::string_view a, std::string_view b) {
    const SipUriParts x = SplitSipAddress(a);
    const SipUriParts y = SplitSipAddress(b);
    // User parts compare case-sensitively, hosts do not; other parts of the contacts play no role.
    return x.user == y.user && QZAPI::EqualsNoCaseAscii(x.host, y.host) &&
           SipPortOr5060(x.port) == SipPortOr5060(y.port);
}

} // namespace QZSIPAPI
