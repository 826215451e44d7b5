// NAT discovery of the SIP group when no STUN server is configured: the
// configured (or first local) address is the engine's own, the NAT type is
// "open" and the User-Agent carries the "-N0P0H0" suffix. Classifying a
// NAT against STUN servers is the STUN client's part.

#include <cstdio>

#include "base/HostAddresses.h"
#include "sipstack/CQZSIPGroup.h"

namespace QZSIPAPI {

void CQZSIPGroup::DetectNATType() {
    sip_group_config config;
    GetConfig(&config);
    bool anyServer = false;
    for (int slot = 0; slot < kStunServerCount; ++slot) {
        const std::string server = GetStunServer(slot);
        if (server.empty()) continue;
        anyServer = true;
        QZAPI::WriteLog(4, "STUN Server[%d]:%s", slot, server.c_str());
    }
    if (!anyServer) QZAPI::WriteLog(4, "NO STUN Server is set");

    std::string address = config.ip;
    // 0 asks the transport for a free port; start fills in the one it got.
    const uint16_t port = config.port;
    int type = QZ_NAT_OPEN;
    if (anyServer) {
        QZAPI::WriteLog(1, "Some unknown type error detetecting NAT type");
        type = QZ_NAT_UNKNOWN;
    } else {
        QZAPI::WriteLog(4, "Open");
        SetBehindNAT(false);
    }
    SetNATType(type);
    SetPortPreserved(false);
    SetHairpin(false);
    if (address.empty()) address = QZAPI::GetLocalIPAddress(0);
    SetMappedAddress(address, port);
    QZAPI::WriteLog(4, "Detected real SIP ip:%s, port:%d.", address.c_str(), port);

    char suffix[80];
    std::snprintf(suffix, sizeof suffix, "-N%dP%dH%d", type, 0, 0);
    SetUserAgent(GetUserAgent() + suffix);
}

}  // namespace QZSIPAPI
