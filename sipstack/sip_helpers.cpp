#include "sipstack/sip_helpers.h"

#include <cstring>
#include <string>

#include "base/ascii.h"
#include "base/sip_address.h"
#include "platform/socket.h"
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

std::string_view ValidPort(std::string_view port) {
    uint64_t value = 0;
    if (!siptext::ParseUnsigned(port, 65536, value) || value == 0 || value > 65535) return {};
    return port;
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

uint32_t SipResolveHostIPv4(const char* name) {
    if (!name) return 0;
    uint32_t address = 0;
    if (qzplat::parse_ipv4(name, address)) return address;
    // A short name without a dot is a user part, and digits and dots that
    // are no address are no host name: neither is looked up.
    if (std::strlen(name) <= 6 && !std::strchr(name, '.')) return 0;
    if (std::strspn(name, "0123456789.") == std::strlen(name)) return 0;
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
    // The shared splitter works in place on a copy; its pieces map back to
    // `text` by their offsets.
    std::string copy(text.substr(0, text.find('\0')));
    if (const size_t cut = copy.find("user="); cut != std::string::npos) copy.resize(cut);
    char* u = nullptr;
    char* h = nullptr;
    char* p = nullptr;
    if (!QZAPI::SplitSIPAddress("sip:", copy.data(), &u, &h, &p)) return 0;
    auto view = [&](const char* piece) {
        return piece ? text.substr(static_cast<size_t>(piece - copy.data()), std::strlen(piece))
                     : std::string_view();
    };
    *user = view(u);
    *host = view(h);
    *port = ValidPort(view(p));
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
