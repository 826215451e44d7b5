#include "sipstack/sip_helpers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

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

// Cuts `s` before the first occurrence of `mark`.
void CutAt(std::string_view& s, std::string_view mark) {
    const size_t pos = s.find(mark);
    if (pos != std::string_view::npos) s = s.substr(0, pos);
}

void SkipPast(std::string_view& s, std::string_view mark) {
    const size_t pos = s.find(mark);
    if (pos != std::string_view::npos) s.remove_prefix(pos + mark.size());
}

std::string_view ValidPort(std::string_view port) {
    uint64_t value = 0;
    if (!siptext::ParseUnsigned(port, 65536, value) || value == 0 || value > 65535) return {};
    return port;
}

}  // namespace

uint32_t SipMethodCode(std::string_view method) {
    for (const MethodName& m : kMethods)
        if (siptext::EqualsNoCase(method, m.text)) return m.code << 24;
    return QZ_SIP_METHOD_OTHER << 24;
}

bool SipIsAllDigits(const char* text) { return text && SipIsAllDigits(std::string_view(text)); }

bool SipIsAllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool SipParseDottedQuad(std::string_view name, uint32_t& address) {
    uint32_t host = 0;
    int parts = 0;
    size_t start = 0;
    while (parts < 4) {
        size_t dot = name.find('.', start);
        if (parts == 3) dot = name.size();
        if (dot == std::string_view::npos) return false;
        uint64_t octet = 0;
        const std::string_view part = name.substr(start, dot - start);
        if (part.size() > 3 || !siptext::ParseUnsigned(part, 999, octet) || octet > 255)
            return false;
        host = (host << 8) | static_cast<uint32_t>(octet);
        ++parts;
        start = dot + 1;
    }
    address = htonl(host);
    return true;
}

uint32_t SipResolveHostIPv4(const char* name) {
    if (!name) return 0;
    const std::string_view text(name);
    uint32_t address = 0;
    if (SipParseDottedQuad(text, address)) return address;
    if (text.size() <= 6 && text.find('.') == std::string_view::npos) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return 0;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

int SipClassifyHost(const char* name, int* kind) {
    if (!name) return 0;
    return SipClassifyHost(std::string_view(name), kind);
}

int SipClassifyHost(std::string_view name, int* kind) {
    uint32_t address = 0;
    const bool host = SipParseDottedQuad(name, address) ||
                      name.find('.') != std::string_view::npos ||
                      siptext::EqualsNoCase(name, "localhost");
    if (kind) *kind = host ? QZ_SIP_HOST_KIND_HOST : QZ_SIP_HOST_KIND_USER;
    return 1;
}

int SipSplitUri(std::string_view text, std::string_view* user, std::string_view* host,
                std::string_view* port, bool skipAngle) {
    if (!user || !host || !port) return 0;
    *user = *host = *port = {};
    // The bracket goes first, so a display name cannot hide the address.
    if (skipAngle) SkipPast(text, "<");
    CutAt(text, ">");
    CutAt(text, "rinstance=");
    CutAt(text, "user=");
    CutAt(text, ";");
    SkipPast(text, "sip:");
    std::string_view name = text;
    const size_t at = text.find('@');
    if (at != std::string_view::npos) {
        *user = text.substr(0, at);
        name = text.substr(at + 1);
    }
    const size_t colon = name.find(':');
    if (colon != std::string_view::npos) {
        *port = ValidPort(name.substr(colon + 1));
        name = name.substr(0, colon);
    }
    if (at != std::string_view::npos) {
        *host = name;
        return 1;
    }
    int kind = QZ_SIP_HOST_KIND_USER;
    const int result = SipClassifyHost(name, &kind);
    (kind == QZ_SIP_HOST_KIND_HOST ? *host : *user) = name;
    return result;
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
