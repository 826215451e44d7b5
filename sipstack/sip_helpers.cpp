#include "sipstack/sip_helpers.h"

#include <cstring>
#include <string>

#include "base/ascii.h"
#include "base/sip_address.h"
#include "platform/socket.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_text.h"

namespace QZSIPAPI {

namespace {

struct MethodName {
    std::string_view text;
    uint32_t code;
};

constexpr MethodName kMethods[] = {
    {"INVITE", QZ_SIP_METHOD_INVITE},       {"REGISTER", QZ_SIP_METHOD_REGISTER},
    {"CANCEL", QZ_SIP_METHOD_CANCEL},       {"BYE", QZ_SIP_METHOD_BYE},
    {"ACK", QZ_SIP_METHOD_ACK},             {"OPTIONS", QZ_SIP_METHOD_OPTIONS},
    {"SUBSCRIBE", QZ_SIP_METHOD_SUBSCRIBE}, {"NOTIFY", QZ_SIP_METHOD_NOTIFY},
    {"REFER", QZ_SIP_METHOD_REFER},         {"MESSAGE", QZ_SIP_METHOD_MESSAGE},
    {"INFO", QZ_SIP_METHOD_INFO},
};

// A lone token is a host for an address literal, a dotted name or
// "localhost"; anything else ("alice", "1001") is a user part. Decided by
// syntax alone, so no peer text causes a look-up.
bool IsHostToken(const sipgrammar::HostPort& hp) {
    switch (hp.kind) {
    case sipgrammar::HostKind::IPv4:
    case sipgrammar::HostKind::IPv6: return true;
    case sipgrammar::HostKind::Name:
        return hp.host.find('.') != std::string_view::npos ||
               QZAPI::EqualsNoCaseAscii(hp.host, "localhost");
    case sipgrammar::HostKind::None: break;
    }
    return false;
}

}  // namespace

uint32_t SipMethodCode(std::string_view method) {
    for (const MethodName& m : kMethods)
        if (QZAPI::EqualsNoCaseAscii(method, m.text)) return m.code << 24;
    return QZ_SIP_METHOD_OTHER << 24;
}

bool SipIsAllDigits(const char* text) { return text && SipIsAllDigits(std::string_view(text)); }

bool SipIsAllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool SipHostIsName(const char* name) {
    if (!name || !*name) return false;
    uint32_t address = 0;
    if (qzplat::parse_ipv4(name, address)) return false;
    // A short name without a dot is a user part, and digits and dots that
    // are no address are no host name: neither is looked up.
    if (std::strlen(name) <= 6 && !std::strchr(name, '.')) return false;
    return std::strspn(name, "0123456789.") != std::strlen(name);
}

uint32_t SipResolveHostIPv4(const char* name) {
    if (!name) return 0;
    uint32_t address = 0;
    if (qzplat::parse_ipv4(name, address)) return address;
    if (!SipHostIsName(name)) return 0;
    return qzplat::resolve_ipv4(name, address) ? address : 0;
}

int SipClassifyHost(const char* name, int* kind) { return QZAPI::ClassifyHostToken(name, kind) ? 1 : 0; }

int SipClassifyHost(std::string_view name, int* kind) {
    const std::string token(name);
    return SipClassifyHost(token.c_str(), kind);
}

int SipSplitUri(std::string_view text, std::string_view* user, std::string_view* host,
                std::string_view* port) {
    if (!user || !host || !port) return 0;
    *user = *host = *port = {};
    text = text.substr(0, text.find('\0'));
    // The address inside <...>, so a display name never passes for the
    // user or the host.
    std::string_view uri = sipgrammar::UriOf(text);
    if (const size_t lt = uri.find('<'); lt != std::string_view::npos) uri = uri.substr(lt + 1);
    uri = uri.substr(0, uri.find('>'));
    sipgrammar::UriParts parts;
    if (!sipgrammar::ReadSipUri(uri, parts)) {
        // A lone token the grammar takes for no host ("sip:1001",
        // "sip:+15551234") is a user part; another scheme names nothing here.
        const bool sipScheme = QZAPI::EqualsNoCaseAscii(parts.scheme, "sip") ||
                               QZAPI::EqualsNoCaseAscii(parts.scheme, "sips");
        if (!parts.scheme.empty() && !sipScheme) return 0;
        const std::string_view rest = sipScheme ? uri.substr(uri.find(':') + 1) : uri;
        const std::string_view token = sipgrammar::TrimLws(rest.substr(0, rest.find_first_of(";?:")));
        if (token.empty() || rest.find('@') != std::string_view::npos) return 0;
        *user = token;
        return 1;
    }
    const bool hasUser = uri.find('@') != std::string_view::npos;
    const sipgrammar::HostPort& hp = parts.hostPort;
    if (hasUser || IsHostToken(hp)) {
        *user = parts.user;
        *host = hp.host;
    } else {
        *user = hp.host;  // a lone token such as "alice" or "1001" is a user part
    }
    if (hp.hasPort && hp.port != 0) *port = hp.portText;
    return 1;
}

int SdpRtpmapPayload(std::string_view attribute) {
    constexpr std::string_view prefix = "rtpmap:";
    if (attribute.substr(0, prefix.size()) != prefix) return -1;
    attribute.remove_prefix(prefix.size());
    if (!attribute.empty() && attribute[0] == ' ') attribute.remove_prefix(1);
    size_t digits = 0;
    while (digits < attribute.size() && attribute[digits] >= '0' && attribute[digits] <= '9')
        ++digits;
    uint64_t payload = 0;
    if (digits == 0 || digits > 3 ||
        !siptext::ParseUnsigned(attribute.substr(0, digits), 999, payload) || payload > 127)
        return -1;
    return static_cast<int>(payload);
}

}  // namespace QZSIPAPI
