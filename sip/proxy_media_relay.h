#pragma once
// The RTP relay of a proxy session: with a site's UDP relay switch on, the
// SDP of both legs is pointed at a relay pair of the UDP switch, so that
// the callee sends its RTP to the pair's first port and the caller to its
// second, and the switch relays between them.
#include <cstdint>
#include <functional>
#include <string>

namespace QZSIPAPI {

class sip_msg;

// One relay pair as a session holds it.
struct ProxyRelayPair {
    int32_t index = -1;       // -1: the session relays no media
    uint16_t first = 0;       // the ports peers outside our networks send to
    uint16_t second = 0;
    uint16_t localFirst = 0;  // the ports bound here
    uint16_t localSecond = 0;
};

// The server's relay port table as a site uses it: alloc takes a free pair
// (false when none is free), release gives it back.
struct ProxyRelayPorts {
    std::function<bool(ProxyRelayPair&)> alloc;
    std::function<void(int32_t)> release;
};

// Where a peer at `peerHost` must send to reach one port of the pair: the
// local address that shares a private network with the peer and the bound
// port, else the public address and port.
struct RelayAddress {
    std::string address;
    uint16_t port = 0;
};
RelayAddress RelayAddressFor(const std::string& peerHost, const std::string& publicAddress,
                             uint16_t publicPort, uint16_t localPort);

// Points the SDP's owner and connection addresses and its first audio
// line at the address and port. Other media lines are declined (port 0):
// a pair relays one stream. False when the message has no audio line.
bool PointSdpAt(sip_msg& message, const RelayAddress& to);

} // namespace QZSIPAPI
