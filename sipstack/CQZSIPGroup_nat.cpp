// NAT discovery of the SIP group: the NAT type against the configured STUN
// servers (tried in order), the public address of the SIP port, the
// User-Agent suffix "-N%dP%dH%d", and single port mappings on request.
// All of it blocks; callers hold no server or channel lock.

#include <cstdio>

#include "base/HostAddresses.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/stun_nat.h"

namespace QZSIPAPI {
namespace {

// StunNatTypeCode adds these two flags to a NAT type code, and DetectNATTypeFor splits them off
// again. The round trip works only while a type code is even and fits in the low four bits, so a
// new code has to keep to that.
constexpr int kHairpinFlag = 0x10;
constexpr int kPreservesPortFlag = 0x01;
constexpr uint16_t kDefaultSipPort = 5060;

// Translates the STUN layer's result into the group's own codes. A result not listed here becomes
// QZ_NAT_OTHER rather than an error, so StunNatTypeCode still adds the flags to it.
int CodeOfResult(int result) {
    switch (result) {
        case QZ_STUN_NAT_UNKNOWN: return QZ_NAT_UNKNOWN;
        case QZ_STUN_NAT_FAILURE: return QZ_NAT_ERROR;
        case QZ_STUN_NAT_OPEN: return QZ_NAT_OPEN;
        case QZ_STUN_NAT_BLOCKED: return QZ_NAT_BLOCKED;
        case QZ_STUN_NAT_INDEPENDENT_FILTER: return QZ_NAT_INDEPENDENT_FILTER;
        case QZ_STUN_NAT_ADDRESS_FILTER: return QZ_NAT_ADDRESS_FILTER;
        case QZ_STUN_NAT_PORT_FILTER: return QZ_NAT_PORT_FILTER;
        case QZ_STUN_NAT_DEPENDENT_MAPPING: return QZ_NAT_DEPENDENT_MAPPING;
        case QZ_STUN_NAT_FIREWALL: return QZ_NAT_FIREWALL;
        default: return QZ_NAT_OTHER;
    }
}

// Expects a code whose flags were already split off, since a flagged value would match no case and
// get the default text. Error and unknown have no text here because DetectNATTypeFor logs them
// itself.
const char* NameOfCode(int code) {
    switch (code) {
        case QZ_NAT_OPEN: return "Open";
        case QZ_NAT_INDEPENDENT_FILTER: return "Independent Mapping, Independent Filter";
        case QZ_NAT_ADDRESS_FILTER: return "Independedt Mapping, Address Dependendent Filter";
        case QZ_NAT_PORT_FILTER: return "Indepndent Mapping, Port Dependent Filter";
        case QZ_NAT_DEPENDENT_MAPPING: return "Dependent Mapping";
        case QZ_NAT_FIREWALL: return "Firewall";
        case QZ_NAT_BLOCKED: return "Blocked or could not reach STUN server";
        default: return "Unkown NAT type";
    }
}

}  // namespace

void CQZSIPGroup::DetectNATType() {
    sip_group_config config;
    GetConfig(&config);
    DetectNATTypeFor(config.ip, config.port);
}

// Works in three steps: find a server that gives a usable NAT type, ask that same server for the
// public side of the SIP port, then publish address, port and User-Agent suffix. Each
// StunNatTypeCode call waits for its server, so unreachable servers add up in the running time.
void CQZSIPGroup::DetectNATTypeFor(const std::string& localAddress, uint16_t localPort) {
    bool anyServer = false;
    for (int slot = 0; slot < kStunServerCount; ++slot) {
        const std::string server = GetStunServer(slot);
        if (server.empty()) continue;
        anyServer = true;
        QZAPI::WriteLog(4, "STUN Server[%d]:%s", slot, server.c_str());
    }
    if (!anyServer) QZAPI::WriteLog(4, "NO STUN Server is set");

    // Port 0 leaves the choice to the transport: start fills in the one it got.
    std::string address = localAddress.substr(0, 255);
    // Keeps the requested port, 0 included, and changes only when a mapping is found. The port
    // used for the query is held apart in queryPort, so the default never ends up in the published
    // address by itself.
    uint16_t port = localPort;

    // With no server to ask, the code stays at open and answering stays at -1, so the open branch
    // runs without a mapping query.
    int code = QZ_NAT_OPEN;
    int answering = -1;
    for (int slot = 0; slot < kStunServerCount; ++slot) {
        const std::string server = GetStunServer(slot);
        if (server.empty()) break;
        code = StunNatTypeCode(server, localAddress, localPort);
        // These outcomes say nothing usable about the NAT, so the next server gets its turn. If no
        // later server does better, the code of the last one tried is what remains.
        if (code == QZ_NAT_ERROR || code == QZ_NAT_UNKNOWN || code == QZ_NAT_BLOCKED) continue;
        answering = slot;
        break;
    }
    bool preserved = false, hairpin = false;
    // Error and unknown codes are kept whole, because taking bits out of them could turn them into
    // another code.
    if (code != QZ_NAT_ERROR && code != QZ_NAT_UNKNOWN) {
        // Taking 8 as an example type code, both flags make it 8 + 16 + 1 = 25. The hairpin test
        // matches, the mask leaves 9, the port test matches and the subtraction gives back 8.
        if (code & kHairpinFlag) {
            hairpin = true;
            code &= 0x0F;
        }
        if (code & kPreservesPortFlag) {
            preserved = true;
            code -= 1;
        }
    }
    SetNATType(code);
    SetPortPreserved(preserved);
    SetHairpin(hairpin);
    // A STUN query needs a definite local port, so 0 becomes 5060 here, the same default
    // StunNatTypeCode uses. Both queries therefore concern the same port.
    const uint16_t queryPort = port != 0 ? port : kDefaultSipPort;
    switch (code) {
        case QZ_NAT_ERROR:
            QZAPI::WriteLog(1, "Some stun error detetecting NAT type!");
            break;
        case QZ_NAT_UNKNOWN:
            QZAPI::WriteLog(1, "Some unknown type error detetecting NAT type");
            break;
        case QZ_NAT_OPEN:
        case QZ_NAT_INDEPENDENT_FILTER:
        case QZ_NAT_ADDRESS_FILTER:
        case QZ_NAT_PORT_FILTER:
        case QZ_NAT_DEPENDENT_MAPPING:
            QZAPI::WriteLog(4, "%s", NameOfCode(code));
            if (code != QZ_NAT_OPEN) {
                QZAPI::WriteLog(4, "%s", preserved ? ", preserves ports" : ", random port");
                QZAPI::WriteLog(4, "%s", hairpin ? ", will hairpin" : ", no hairpin");
            }
            // Only the five types of this group set the behind-NAT state; the other outcomes leave
            // it as it was.
            SetBehindNAT(code != QZ_NAT_OPEN);
            if (answering >= 0) {
                // The public side of the SIP port itself; no answer keeps
                // the configured address and port.
                std::string mapped = address;
                // Passed in as the local port to query from and overwritten with the public port
                // on success.
                uint16_t mappedPort = queryPort;
                if (GetStunMappedAddress(GetStunServer(answering), mapped, mappedPort)) {
                    address = mapped;
                    port = mappedPort;
                }
            }
            break;
        default:
            QZAPI::WriteLog(4, "%s", NameOfCode(code));
            break;
    }
    // Reached with an empty address when none was configured and no mapping was found; the host's
    // own address is then published instead.
    if (address.empty()) address = QZAPI::GetLocalIPAddress(0);
    SetMappedAddress(address, port);
    QZAPI::WriteLog(4, "Detected real SIP ip:%s, port:%d.", address.c_str(), port);

    char suffix[80];
    // The code is printed without its flags, which follow as 0 or 1. Type code 8 with a preserved
    // port and no hairpin gives "-N8P1H0".
    std::snprintf(suffix, sizeof suffix, "-N%dP%dH%d", code, preserved ? 1 : 0, hairpin ? 1 : 0);
    SetUserAgent(GetUserAgent() + suffix);
}

// Returns the NAT type seen through one server with the two flags added. A server text that does
// not parse gives QZ_NAT_ERROR before any query is made, and the caller then moves on to the next
// server.
int CQZSIPGroup::StunNatTypeCode(const std::string& server, const std::string& localAddress,
                                 uint16_t localPort) {
    StunAddress iface;
    // A local address that is empty or does not parse is not an error: the query then runs without
    // a chosen interface.
    const bool hasIface = !localAddress.empty() && StunParseServerAddress(localAddress, iface);
    if (localPort == 0) localPort = kDefaultSipPort;
    StunAddress serverAddress;
    if (!StunParseServerAddress(server, serverAddress)) return QZ_NAT_ERROR;
    bool preserved = false, hairpin = false;
    const int result = StunDetectNatType(serverAddress, true, &preserved, &hairpin, localPort,
                                         hasIface ? &iface : nullptr);
    const int code = CodeOfResult(result);
    // The error code goes back without flags, so the caller's comparison with QZ_NAT_ERROR still
    // matches.
    if (code == QZ_NAT_ERROR) return code;
    return code + (hairpin ? kHairpinFlag : 0) + (preserved ? kPreservesPortFlag : 0);
}

// Both address and port are read as the local side and overwritten with the public side. They are
// written only when 1 is returned; on 0 they keep the caller's values.
int CQZSIPGroup::GetStunMappedAddress(const std::string& server, std::string& address,
                                      uint16_t& port) {
    if (server.empty()) return 0;
    StunAddress serverAddress;
    if (!StunParseServerAddress(server, serverAddress)) return 0;
    StunAddress iface;
    const bool hasIface = !address.empty() && StunParseServerAddress(address, iface);
    StunAddress mapped;
    StunSocket socket =
        StunOpenMappedSocket(serverAddress, mapped, port, hasIface ? &iface : nullptr, false);
    if (!socket.IsOpen()) return 0;
    // Only the mapping is wanted here, so the socket is closed at once and does not go on holding
    // the local port.
    socket.Close();
    address = StunAddressText(mapped.addr);
    port = mapped.port;
    return 1;
}

int CQZSIPGroup::GetStunServerMappedAddress(int serverNumber, std::string& address,
                                            uint16_t& port) {
    // Valid slots run from 0 to kStunServerCount - 1. A slot in range but not set yields an empty
    // server name, which GetStunMappedAddress answers with 0.
    if (serverNumber < 0 || serverNumber >= kStunServerCount) return 0;
    return GetStunMappedAddress(GetStunServer(serverNumber), address, port);
}

std::vector<std::optional<std::pair<std::string, uint16_t>>> CQZSIPGroup::GetStunServerMappedPorts(
    int serverNumber, const std::string& localAddress, const std::vector<uint16_t>& ports) {
    // Sized before any check, so every return path gives one entry per requested port, in the same
    // order. If the second of three ports gets no mapping, the result is a pair, an empty entry
    // and a pair.
    std::vector<std::optional<std::pair<std::string, uint16_t>>> result(ports.size());
    if (serverNumber < 0 || serverNumber >= kStunServerCount) return result;
    const std::string server = GetStunServer(serverNumber);
    StunAddress serverAddress;
    if (server.empty() || !StunParseServerAddress(server, serverAddress)) return result;
    StunAddress iface;
    const bool hasIface = !localAddress.empty() && StunParseServerAddress(localAddress, iface);
    const auto mapped = StunMapPorts(serverAddress, ports, hasIface ? &iface : nullptr);
    for (size_t i = 0; i < ports.size(); ++i)
        if (mapped[i]) result[i] = std::make_pair(StunAddressText(mapped[i]->addr), mapped[i]->port);
    return result;
}

}  // namespace QZSIPAPI
