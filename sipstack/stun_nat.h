#pragma once
// NAT classification with classic STUN (RFC 3489 section 10.1: tests I,
// II, III and I(2), plus a hairpin test) and the single mapping query.
// Both block their caller; neither takes a lock.
//
// An answer counts only when it is a well-formed Binding Response that
// carries the whole 128-bit transaction id of its test and comes from the
// address that test expects; anything else is ignored.

#include <cstdint>
#include <optional>
#include <vector>

#include "sipstack/stun_message.h"
#include "sipstack/stun_udp.h"

namespace QZSIPAPI {

// Results of StunDetectNatType.
enum : int {
    QZ_STUN_NAT_UNKNOWN = 0,
    QZ_STUN_NAT_FAILURE = 1,
    QZ_STUN_NAT_OPEN = 2,
    QZ_STUN_NAT_BLOCKED = 3,
    QZ_STUN_NAT_INDEPENDENT_FILTER = 4,
    QZ_STUN_NAT_ADDRESS_FILTER = 5,
    QZ_STUN_NAT_PORT_FILTER = 6,
    QZ_STUN_NAT_DEPENDENT_MAPPING = 7,
    QZ_STUN_NAT_FIREWALL = 8,
};

// Test numbers; each one's id starts with its number.
enum : int {
    kStunTestI = 1,
    kStunTestII = 2,
    kStunTestIII = 3,
    kStunTestI2 = 10,
    kStunTestHairpin = 11,
};

// Sends one Binding Request of the test (II changes the IP, III the port)
// with the given id, then waits 10 ms so requests are paced.
void StunSendTest(const StunSocket& socket, const StunAddress& destination, int testNumber,
                  const StunTransactionId& id, bool verbose);

// Classifies the NAT between the local port P (0: a random one) and the
// port above it and the server. `iface` null binds all local addresses.
int StunDetectNatType(const StunAddress& server, bool verbose, bool* preservePort,
                      bool* hairpin, uint16_t port, const StunAddress* iface);

// Binds the port (0: a random one), asks the server once and waits up to
// 2.15 s for its answer. The open socket with `mapped` filled, or a
// closed one.
StunSocket StunOpenMappedSocket(const StunAddress& server, StunAddress& mapped, uint16_t port,
                                const StunAddress* iface, bool verbose);

// Maps many local ports at once: one request from each (paced), then one
// wait of up to 2.15 s for all answers. An entry stays empty for a port
// that could not be bound or got no valid answer.
std::vector<std::optional<StunAddress>> StunMapPorts(const StunAddress& server,
                                                     const std::vector<uint16_t>& ports,
                                                     const StunAddress* iface);

}  // namespace QZSIPAPI
