/*
 * Works out where SIP messages are sent. MarkReceivedRequest writes the real source into a
 * request's top Via; ResponseDestination then uses the source address kept with the request or,
 * when there is none, those Via fields. Its two overloads feed one helper, so a parsed message and
 * a dialog's kept request follow the same rules. Outgoing requests go by Route or Request-URI
 * through UriDestination, and GivenDestination serves a caller's own text. A result may carry a
 * host, an address or both, so its user must look at addr as well as host.
 */
#include "sipstack/sip_destination.h"

#include <array>
#include <cstring>

#include "base/ascii.h"
#include "platform/socket.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_dialog_request.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_helpers.h"
#include "sipstack/sip_text.h"

namespace QZSIPAPI {
namespace {

constexpr uint16_t kDefaultSipPort = 5060;

// A port text, 0 when it is no port or port 0.
uint16_t PortOf(std::string_view text) {
    uint16_t port = 0;
    return sipgrammar::ReadPort(text, port) ? port : 0;
}

// Accepts the bare flag and the form with a value, "rport" and "rport=5070", but not a longer name
// such as "rportx".
bool HasRport(std::string_view stored) {
    return QZAPI::EqualsNoCaseAscii(stored, "rport") ||
           siptext::StartsWithNoCase(stored, "rport=");
}

// Host and port of a Via sent-by ("host", "host:port"); any host of the
// grammar, single-label names included (RFC 3261 25.1).
bool SplitSentBy(std::string_view sentBy, std::string_view& host, uint16_t& port) {
    sipgrammar::HostPort hp;
    if (!sipgrammar::ReadHostPort(sentBy, hp)) return false;
    host = hp.host;
    port = hp.port;
    return true;
}

}  // namespace

std::string_view SipViaParamValue(std::string_view stored, std::string_view name) {
    // The size test comes first to keep the index in range. For "rport=5070" and the name "rport",
    // index 5 holds '=' and "5070" is returned; a bare "rport" is no longer than the name and
    // gives an empty view.
    if (stored.size() <= name.size() || stored[name.size()] != '=' ||
        !siptext::StartsWithNoCase(stored, name))
        return {};
    return siptext::Trim(stored.substr(name.size() + 1));
}

bool MarkReceivedRequest(sip_msg& request) {
    return MarkReceivedRequest(request, qzplat::ipv4_to_text(request.m_srcAddr));
}

bool MarkReceivedRequest(sip_msg& request, std::string_view source) {
    std::string_view host;
    uint16_t port = 0;
    if (!SplitSentBy(request.IEValue(QZ_IE_SIP_VIA_ADDRESS, 0), host, port)) return false;
    // "received=<source>", built once without an allocation for an
    // address text of the usual size.
    constexpr std::string_view kReceived = "received=";
    std::array<char, 64> buffer;
    std::string longer;
    std::string_view received;
    // The prefix takes 9 of the 64 bytes, so a source text of up to 55 characters fits; dotted
    // IPv4 needs at most 15.
    if (kReceived.size() + source.size() <= buffer.size()) {
        std::memcpy(buffer.data(), kReceived.data(), kReceived.size());
        std::memcpy(buffer.data() + kReceived.size(), source.data(), source.size());
        received = std::string_view(buffer.data(), kReceived.size() + source.size());
    } else {
        longer = std::string(kReceived) + std::string(source);
        received = longer;
    }
    // A request from port 5070 that carries "rport" gets "rport=5070". Here received is written
    // even when the sent-by host equals the source.
    if (HasRport(request.IEValue(QZ_IE_SIP_VIA_PARAM, 0))) {
        request.PutIE(QZ_IE_SIP_VIA_PARAM, 0, "rport=" + std::to_string(request.m_srcPort));
        request.PutIE(QZ_IE_SIP_VIA_RECEIVED, 0, received);
    } else if (host != source) {
        request.PutIE(QZ_IE_SIP_VIA_RECEIVED, 0, received);
    } else if (request.HasIEValue(QZ_IE_SIP_VIA_RECEIVED, 0)) {
        request.SetIE(QZ_IE_SIP_VIA_RECEIVED, 0, "");
    }
    return true;
}

namespace {

// The top Via's fields and the source of a request.
struct TopViaAndSource {
    // Both callers fill these fields by position, so their order and the callers' lists must
    // change together. The views borrow the request's texts for the length of the call.
    std::string_view sentBy;
    std::string_view param;
    std::string_view received;
    uint32_t srcAddr = 0;
    uint16_t srcPort = 0;
};

bool ResponseDestinationOf(const TopViaAndSource& request, sip_destination& out) {
    std::string_view host;
    uint16_t sentByPort = 0;
    if (!SplitSentBy(request.sentBy, host, sentByPort)) return false;
    const std::string_view rport = request.param;
    if (request.srcAddr != 0) {
        out.addr = request.srcAddr;
        out.host.clear();  // the address is what is used; its text only when shown
        // With source port 1024 and sent-by port 5070, a request with rport is answered to 1024
        // and one without it to 5070. A source port of 0 also falls back to the sent-by.
        out.port = HasRport(rport) && request.srcPort != 0 ? request.srcPort : sentByPort;
    } else {
        const std::string_view received = SipViaParamValue(request.received, "received");
        const uint16_t rportValue = PortOf(SipViaParamValue(rport, "rport"));
        // Zero tells the sender that the host text still has to be resolved, and clears what a
        // reused out may have held.
        out.addr = 0;
        out.host = std::string(received.empty() ? host : received);
        out.port = rportValue != 0 ? rportValue : sentByPort;
    }
    if (out.port == 0) out.port = kDefaultSipPort;
    return true;
}

}  // namespace

bool ResponseDestination(const sip_msg& request, sip_destination& out) {
    return ResponseDestinationOf({request.IEValue(QZ_IE_SIP_VIA_ADDRESS, 0),
                                  request.IEValue(QZ_IE_SIP_VIA_PARAM, 0),
                                  request.IEValue(QZ_IE_SIP_VIA_RECEIVED, 0), request.m_srcAddr,
                                  request.m_srcPort},
                                 out);
}

bool ResponseDestination(const sip_dialog_request& request, sip_destination& out) {
    return ResponseDestinationOf({request.ViaValue(QZ_IE_SIP_VIA_ADDRESS, 0),
                                  request.ViaValue(QZ_IE_SIP_VIA_PARAM, 0),
                                  request.ViaValue(QZ_IE_SIP_VIA_RECEIVED, 0),
                                  request.SourceAddr(), request.SourcePort()},
                                 out);
}

int GetResponseDestination(const sip_msg* request, char* text, int* size) {
    if (!request || !text || !size || *size <= 0) return -1;
    sip_destination destination;
    if (!ResponseDestination(*request, destination)) return -1;
    // The helper leaves the host empty when it knows the address, so the text is made only here.
    if (destination.host.empty()) destination.host = qzplat::ipv4_to_text(destination.addr);
    const std::string value = "sip:" + destination.host + ":" + std::to_string(destination.port);
    // One byte is kept for the terminator: a size of 10 takes 9 characters. A cut text also
    // returns 0, and *size is not changed.
    const size_t room = static_cast<size_t>(*size) - 1;
    const size_t n = value.size() < room ? value.size() : room;
    std::memcpy(text, value.data(), n);
    text[n] = '\0';
    return 0;
}

bool RequestDestination(const sip_msg& request, sip_destination& out) {
    std::string_view target = request.IEValue(QZ_IE_SIP_ROUTE, 0);
    if (target.empty()) target = request.IEValue(QZ_IE_SIP_REQUEST_LINE_URI, 0);
    return UriDestination(target, out);
}

bool UriDestination(std::string_view target, sip_destination& out) {
    std::string_view user;
    std::string_view host;
    std::string_view port;
    SipSplitUri(target, &user, &host, &port);
    if (host.empty()) return false;
    out.host = std::string(host);
    // A missing port, a text that is no port and port 0 all read as 0 and so become 5060.
    out.port = PortOf(port);
    if (out.port == 0) out.port = kDefaultSipPort;
    // An address left from an earlier use of out would otherwise be taken for this host's.
    out.addr = 0;
    return true;
}

sip_destination GivenDestination(const char* text, uint16_t port, uint32_t knownAddress) {
    sip_destination destination;
    destination.host = text ? text : "";
    destination.port = port != 0 ? port : kDefaultSipPort;
    // An address literal needs no look-up: with the address known now, a
    // final answer can be kept for the request's copies.
    uint32_t address = knownAddress;
    // A known address skips the parse. A host name fails it and leaves addr at 0, to be resolved
    // later; a null text gives an empty host.
    if (address != 0 || (text && qzplat::parse_ipv4(text, address))) destination.addr = address;
    return destination;
}

}  // namespace QZSIPAPI
