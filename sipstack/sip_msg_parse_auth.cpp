// Digest challenges (WWW-Authenticate, Proxy-Authenticate) and credentials
// (Authorization, Proxy-Authorization), RFC 2617 3.2.1 and 3.2.2.

#include <array>
#include <optional>

#include "base/ascii.h"
#include "sipstack/sip_msg.h"
#include "sipstack/sip_text.h"

namespace QZSIPAPI {

namespace {

using siptext::Trim;

// Offsets from the first element of a challenge group (97 or 65).
enum { kRealm = 0, kNonce = 1, kAlgorithm = 2, kOpaque = 3, kScheme = 4, kQop = 5, kStale = 6 };

struct ChallengeParam {
    std::string_view name;
    int offset;
};

constexpr ChallengeParam kChallengeParams[] = {
    {"realm=", kRealm}, {"qop=", kQop}, {"nonce=", kNonce},
    {"opaque=", kOpaque}, {"algorithm=", kAlgorithm}, {"stale=", kStale},
};

// Offsets from the first element of a credentials group (113 or 81).
struct CredentialParam {
    std::string_view name;
    uint32_t offset;
};

constexpr CredentialParam kCredentialParams[] = {
    {"username=", 0}, {"realm=", 1},     {"nonce=", 2},   {"opaque=", 5}, {"algorithm=", 4},
    {"uri=", 3},      {"response=", 8}, {"cnonce=", 10}, {"nc=", 11},    {"qop=", 12},
};
constexpr uint32_t kCredentialScheme = 6;

std::string_view Unquote(std::string_view v) {
    if (!v.empty() && v.front() == '"') v.remove_prefix(1);
    if (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return v;
}

// The algorithms the digest functions can answer.
bool AnswerableAlgorithm(std::string_view algorithm) {
    return algorithm.empty() || QZAPI::EqualsNoCaseAscii(algorithm, "MD5") ||
           QZAPI::EqualsNoCaseAscii(algorithm, "MD5-sess");
}

std::string_view SchemeToken(std::string_view value, std::string_view& rest) {
    const size_t blank = value.find(' ');
    rest = blank == std::string_view::npos ? std::string_view() : value.substr(blank + 1);
    return value.substr(0, blank);
}

}  // namespace

int sip_msg::ParseChallenge(std::string_view value, uint32_t base) {
    std::string_view rest;
    const std::string_view scheme = SchemeToken(value, rest);
    if (scheme.empty()) return -1;
    std::array<std::optional<std::string_view>, 7> found;
    found[kScheme] = scheme;
    while (!rest.empty()) {
        const size_t eq = rest.find('=');
        if (eq == std::string_view::npos) break;
        const std::string_view name = Trim(rest.substr(0, eq + 1));
        rest.remove_prefix(eq + 1);
        while (!rest.empty() && siptext::IsBlank(rest.front())) rest.remove_prefix(1);
        std::string_view param;
        if (!rest.empty() && rest.front() == '"') {
            param = rest.substr(0, siptext::QuotedLength(rest));
        } else {
            param = rest.substr(0, rest.find(','));
        }
        const size_t comma = rest.find(',', param.size());
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        // `name` runs to its first '=': it matches a parameter name only
        // when the two are equal.
        for (const ChallengeParam& p : kChallengeParams) {
            if (p.name.size() == name.size() && QZAPI::EqualsNoCaseAscii(name, p.name) &&
                !found[static_cast<size_t>(p.offset)])
                found[static_cast<size_t>(p.offset)] = Unquote(param);
        }
    }
    // A server may offer an algorithm we cannot answer before an MD5
    // challenge (RFC 8760 4): the MD5 one then replaces it.
    const std::string_view storedAlgorithm = IEValue(base + kAlgorithm);
    if (HasIEValue(base + kScheme, 0) && !AnswerableAlgorithm(storedAlgorithm) &&
        QZAPI::EqualsNoCaseAscii(scheme, "Digest") && AnswerableAlgorithm(found[kAlgorithm].value_or(""))) {
        for (uint32_t i = 0; i < found.size(); ++i) DeleteIE(base + i, 0);
    }
    for (uint32_t i = 0; i < found.size(); ++i)
        if (found[i]) AddIE(base + i, 0, *found[i]);
    return 0;
}

int sip_msg::ParseCredentials(std::string_view value, uint32_t base) {
    std::string_view rest;
    const std::string_view scheme = SchemeToken(value, rest);
    if (scheme.empty()) return -1;
    AddIE(base + kCredentialScheme, 0, scheme);
    // Quotes protect commas, so a quoted value stays one parameter.
    siptext::Split(rest, ',', siptext::Protect::Quotes, [&](std::string_view part) {
        part = Trim(part);
        const size_t eq = part.find('=');
        if (eq == std::string_view::npos) return true;
        // The name with its '=' against names of that size only.
        const std::string_view name = part.substr(0, eq + 1);
        for (const CredentialParam& p : kCredentialParams) {
            if (p.name.size() == name.size() && QZAPI::EqualsNoCaseAscii(name, p.name)) {
                AddIE(base + p.offset, 0, Unquote(part.substr(eq + 1)));
                break;
            }
        }
        return true;
    });
    return 0;
}

int sip_msg::ParseWWWAuthenticate(std::string_view value) {
    return ParseChallenge(value, QZ_IE_SIP_WWW_AUTH_REQ_REALM);
}

int sip_msg::ParseProxyAuthenticate(std::string_view value) {
    return ParseChallenge(value, QZ_IE_SIP_PROXY_AUTH_REQ_REALM);
}

int sip_msg::ParseAuthorization(std::string_view value) {
    return ParseCredentials(value, QZ_IE_SIP_WWW_AUTH_RESP_USERNAME);
}

int sip_msg::ParseProxyAuthorization(std::string_view value) {
    return ParseCredentials(value, QZ_IE_SIP_PROXY_AUTH_RESP_USERNAME);
}

}  // namespace QZSIPAPI
