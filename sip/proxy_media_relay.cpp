/*
 * Chooses which relay address a peer should be given and writes it into a message's SDP.
 */
#include "sip/proxy_media_relay.h"

#include "base/HostAddresses.h"
#include "base/ascii.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

RelayAddress RelayAddressFor(const std::string& peerHost, const std::string& publicAddress,
                             uint16_t publicPort, uint16_t localPort) {
    if (const char* local = QZAPI::ChooseLocalAddress(peerHost.c_str())) {
        return {local, localPort};
    }
    return {publicAddress, publicPort};
}

bool PointSdpAt(sip_msg& message, const RelayAddress& to) {
    const int media = message.GetIECount(QZ_IE_SDP_MEDIA_TYPE);
    int audio = -1;
    for (int i = 0; i < media && audio < 0; ++i) {
        if (QZAPI::EqualsNoCaseAscii(message.IEValue(QZ_IE_SDP_MEDIA_TYPE, i), "audio")) audio = i;
    }
    // Nothing has been written yet, so a message without audio stays as it came.
    if (audio < 0) return false;
    for (int i = 0; i < media; ++i) {
        // With media lines video, audio, audio and port 5000 the ports become 0, 5000, 0.
        message.PutIE(QZ_IE_SDP_MEDIA_PORT, i, i == audio ? std::to_string(to.port) : "0");
    }
    message.PutIE(QZ_IE_SDP_CONNECTION_ADDRESS, 0, to.address);
    // The owner address is replaced only where one exists; the connection address is set
    // regardless.
    if (message.HasIEValue(QZ_IE_SDP_OWNER_ADDRESS, 0)) {
        message.PutIE(QZ_IE_SDP_OWNER_ADDRESS, 0, to.address);
    }
    return true;
}

} // namespace QZSIPAPI
