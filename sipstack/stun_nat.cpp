/*
 * Finds out what kind of NAT lies between this host and a STUN server, and which outside address a
 * local port is mapped to. The classification sends its tests from two neighbouring ports, polls
 * both, and passes each parsed datagram to Judge, which records the test it answers. Unanswered
 * tests go out again in quiet rounds until enough of these have passed, and the recorded flags
 * then decide the result. The mapping queries instead send one request per socket and wait against
 * a fixed deadline.
 */
#include "sipstack/stun_nat.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "sipstack/stun_diag.h"

namespace QZSIPAPI {
namespace {

constexpr int kCycleWaitMs = 150;
// Quiet rounds before the classification ends. If nothing arrives, the first one does not wait,
// which leaves six waits of 150 ms, 900 ms in all, plus the pacing of the sends.
constexpr int kIdleCyclesMax = 7;
constexpr int kMappingWaitMs = 2150;
constexpr auto kPacing = std::chrono::milliseconds(10);

// What the classification has learned so far.
struct Tests {
    // Each flag goes from false to true and stays there; a set flag stops the resending of its
    // test.
    bool testI = false, testII = false, testIII = false, testI2 = false, hairpin = false;
    // Starts true, so without an answer to test I(2) the mapping counts as the same.
    bool mappedSame = true;
    StunAddress mapped;       // test I's answer
    StunAddress changed;      // where I(2) goes: CHANGED-ADDRESS's IP, the server's port
    bool changedKnown = false;
};

// Made once per classification. Repeated sends of a test reuse its id, so a late answer to an
// earlier send still counts.
struct TestIds {
    StunTransactionId i = StunNewTransactionId(kStunTestI);
    StunTransactionId ii = StunNewTransactionId(kStunTestII);
    StunTransactionId iii = StunNewTransactionId(kStunTestIII);
    StunTransactionId i2 = StunNewTransactionId(kStunTestI2);
    StunTransactionId hairpin = StunNewTransactionId(kStunTestHairpin);
};

// A Binding Response to our request with this id, from `from`.
bool IsAnswer(const StunMessage& m, const StunTransactionId& id) {
    // Looks at type and id alone; the callers compare the sender's address.
    return m.msgType == kStunBindingResponse && m.id == id;
}

// One datagram that arrived on socket A (onA) or B, judged against the
// tests it can answer.
void Judge(const StunMessage& m, bool onA, const StunAddress& from, const StunAddress& server,
           const TestIds& ids, uint16_t localPort, Tests& t, bool* preservePort, int& idle) {
    // Must come from the very address and port that were asked. The first answer sets the mapping;
    // later ones change nothing.
    if (onA && IsAnswer(m, ids.i) && from == server && m.hasMappedAddress) {
        if (!t.testI) {
            t.mapped = m.mappedAddress;
            *preservePort = t.mapped.port == localPort;
            if (m.hasChangedAddress) {
                // Only the IP is taken from the answer: with a server on port 3478, I(2) goes to
                // the other IP on 3478 too, so just the IP differs from test I.
                t.changed = {server.port, m.changedAddress.addr};
                t.changedKnown = true;
            }
            // Makes the next poll return at once, so the tests that depend on this answer need not
            // wait 150 ms, and starts the count of quiet rounds again.
            idle = 0;
        }
        t.testI = true;
    } else if (onA && IsAnswer(m, ids.i2) && t.changedKnown && from == t.changed &&
               m.hasMappedAddress) {
        // Socket A has now asked two IPs. The same address and port in both answers means that the
        // mapping did not change with the destination.
        if (!t.testI2)
            t.mappedSame = m.mappedAddress == t.mapped;
        t.testI2 = true;
    } else if (!onA && IsAnswer(m, ids.ii) && from.addr != server.addr &&
               (!t.changedKnown || from.addr == t.changed.addr)) {
        // An IP that B never sent to got through. Until the changed IP is known, one that differs
        // from the server's is enough; after that it must be the changed one.
        t.testII = true;
    } else if (!onA && IsAnswer(m, ids.iii) && from.addr == server.addr &&
               from.port != server.port) {
        // The server's IP but another port: a port that B never sent to got through.
        t.testIII = true;
    } else if (onA && m.msgType == kStunBindingRequest && m.id == ids.hairpin) {
        // Our own hairpin request came back through the NAT.
        t.hairpin = true;
    }
}

// Reads one datagram of the socket; false when none came or it was not a
// STUN message.
bool ReadMessage(const StunSocket& socket, StunMessage& message, StunAddress& from, bool verbose) {
    uint8_t buffer[kStunMaxMessageSize];
    size_t length = sizeof buffer;
    if (!StunReceiveMessage(socket, buffer, length, from.addr, from.port, verbose))
        return false;
    return StunParseMessage(buffer, length, message, verbose);
}

void CloseWithSelectError(int error) {
    StunDiag("Error %d %s in select", error, std::strerror(error));
}

}  // namespace

void StunSendTest(const StunSocket& socket, const StunAddress& destination, int testNumber,
                  const StunTransactionId& id, bool verbose) {
    StunMessage request;
    // Tests I, I(2) and the hairpin test set neither flag.
    StunBuildRequest(request, testNumber == kStunTestIII, testNumber == kStunTestII, id);
    uint8_t buffer[kStunMaxMessageSize];
    const size_t length = StunEncodeMessage(request, buffer, sizeof buffer, verbose);
    if (verbose)
        StunDiag("About to send msg of len %zu to %s:%d", length,
                 StunAddressText(destination.addr).c_str(), destination.port);
    StunSendMessage(socket, buffer, length, destination.addr, destination.port, verbose);
    std::this_thread::sleep_for(kPacing);
}

int StunDetectNatType(const StunAddress& server, bool verbose, bool* preservePort,
                      bool* hairpin, uint16_t port, const StunAddress* iface) {
    // Null outputs are pointed at these locals, so the code below can write without checking.
    bool preserveSink = false, hairpinSink = false;
    if (preservePort == nullptr)
        preservePort = &preserveSink;
    if (hairpin == nullptr)
        hairpin = &hairpinSink;
    *hairpin = false;
    if (port == 0)
        port = StunRandomPort();
    const uint32_t interfaceIp = iface != nullptr ? iface->addr : 0;
    StunSocket a = StunOpenPort(port, interfaceIp, verbose);
    // B sends to the server alone. Test I(2) on A contacts the changed IP, which can open the NAT
    // for packets from there; on a port of its own, test II still shows whether a stranger gets
    // in.
    StunSocket b = StunOpenPort(static_cast<uint16_t>(port + 1), interfaceIp, verbose);
    if (!a.IsOpen() || !b.IsOpen()) {
        StunDiag("Some problem opening port/interface to send on");
        return QZ_STUN_NAT_FAILURE;
    }

    const TestIds ids;
    Tests t;
    int idle = 0;
    for (;;) {
        pollfd fds[2] = {{a.Fd(), POLLIN, 0}, {b.Fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, idle == 0 ? 0 : kCycleWaitMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            CloseWithSelectError(errno);
            return QZ_STUN_NAT_FAILURE;
        }
        if (ready > 0) {
            for (int i = 0; i < 2; ++i) {
                // An error leads to a read as well, since a pending one would make poll return at
                // once until it is fetched.
                if ((fds[i].revents & (POLLIN | POLLERR)) == 0)
                    continue;
                StunMessage message;
                StunAddress from;
                if (ReadMessage(i == 0 ? a : b, message, from, verbose))
                    Judge(message, i == 0, from, server, ids, port, t, preservePort, idle);
            }
            // Polls again before sending, so datagrams already waiting are judged first and an
            // answered test is not sent once more.
            continue;
        }
        ++idle;
        if (!t.testI)
            StunSendTest(a, server, kStunTestI, ids.i, verbose);
        // Needs test I's answer for its destination; a missing or zero CHANGED-ADDRESS leaves this
        // test out.
        if (t.testI && !t.testI2 && t.changedKnown && t.changed.addr != 0 && t.changed.port != 0)
            StunSendTest(a, t.changed, kStunTestI2, ids.i2, verbose);
        if (!t.testII)
            StunSendTest(b, server, kStunTestII, ids.ii, verbose);
        if (!t.testIII)
            StunSendTest(b, server, kStunTestIII, ids.iii, verbose);
        // Goes to our own mapped address. If the NAT turns it back, A receives the request itself,
        // which is why Judge looks for a request and not a response.
        if (t.testI && !t.hairpin && t.mapped.addr != 0 && t.mapped.port != 0)
            StunSendTest(a, t.mapped, kStunTestHairpin, ids.hairpin, verbose);
        if (idle >= kIdleCyclesMax)
            break;
    }
    a.Close();
    b.Close();
    *hairpin = t.hairpin;

    const bool isNat = t.testI && !StunIsLocalAddress(t.mapped.addr);
    if (verbose) {
        StunDiag("test I = %d", t.testI);
        StunDiag("test II = %d", t.testII);
        StunDiag("test III = %d", t.testIII);
        StunDiag("test I(2) = %d", t.testI2);
        StunDiag("is nat  = %d", isNat);
        StunDiag("mapped IP same = %d", t.mappedSame);
        StunDiag("hairpin = %d", t.hairpin);
        StunDiag("preserver port = %d", *preservePort);
    }
    if (!t.testI)
        return QZ_STUN_NAT_BLOCKED;
    if (isNat) {
        // Test II is looked at before the mapping, so its success decides the result even when
        // I(2) saw another mapping.
        if (t.testII)
            return QZ_STUN_NAT_INDEPENDENT_FILTER;
        // With one mapping for both IPs, test III tells a filter on the IP alone from one that
        // looks at the port too.
        if (t.mappedSame)
            return t.testIII ? QZ_STUN_NAT_ADDRESS_FILTER : QZ_STUN_NAT_PORT_FILTER;
        return QZ_STUN_NAT_DEPENDENT_MAPPING;
    }
    // No translation was seen, so test II tells whether packets from another IP are let in.
    return t.testII ? QZ_STUN_NAT_OPEN : QZ_STUN_NAT_FIREWALL;
}

StunSocket StunOpenMappedSocket(const StunAddress& server, StunAddress& mapped, uint16_t port,
                                const StunAddress* iface, bool verbose) {
    if (port == 0)
        port = StunRandomPort();
    StunSocket socket = StunOpenPort(port, iface != nullptr ? iface->addr : 0, verbose);
    if (!socket.IsOpen())
        return {};
    const StunTransactionId id = StunNewTransactionId(kStunTestI);
    StunSendTest(socket, server, kStunTestI, id, verbose);
    // Fixed once, after the send and its pause, so stray datagrams and signals cannot stretch the
    // wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kMappingWaitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a millisecond counts as expired. It also keeps a
        // negative timeout, which means no limit, away from poll.
        if (left.count() <= 0) {
            StunDiag("Timeout");
            return {};
        }
        pollfd fd{socket.Fd(), POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            CloseWithSelectError(errno);
            return {};
        }
        if (ready == 0)
            continue;
        // A stranger's datagram is dropped and the wait goes on.
        StunMessage message;
        StunAddress from;
        if (ReadMessage(socket, message, from, verbose) && IsAnswer(message, id) &&
            from == server && message.hasMappedAddress) {
            // The asking socket itself is handed back, because the mapping belongs to its local
            // port. On the other returns mapped is left untouched.
            mapped = message.mappedAddress;
            return socket;
        }
    }
}

std::vector<std::optional<StunAddress>> StunMapPorts(const StunAddress& server,
                                                     const std::vector<uint16_t>& ports,
                                                     const StunAddress* iface) {
    struct Query {
        StunSocket socket;
        StunTransactionId id;
    };
    std::vector<std::optional<StunAddress>> mapped(ports.size());
    std::vector<Query> queries(ports.size());
    std::vector<pollfd> fds;
    // owners[k] is the index in ports that fds[k] belongs to. The two differ once a port cannot be
    // bound: if the second of three fails, owners is {0, 2}.
    std::vector<size_t> owners;
    for (size_t i = 0; i < ports.size(); ++i) {
        queries[i].socket = StunOpenPort(ports[i], iface != nullptr ? iface->addr : 0, false);
        if (!queries[i].socket.IsOpen()) continue;
        queries[i].id = StunNewTransactionId(kStunTestI);
        StunSendTest(queries[i].socket, server, kStunTestI, queries[i].id, false);
        fds.push_back({queries[i].socket.Fd(), POLLIN, 0});
        owners.push_back(i);
    }
    // Requests still unanswered; with no port bound this is zero and the loop is skipped.
    size_t left = fds.size();
    // Starts after the last send. For 50 bound ports the pacing alone takes 500 ms, and early
    // answers wait in their sockets meanwhile.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kMappingWaitMs);
    while (left > 0) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (wait.count() <= 0) break;
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        // An interrupted poll does not end the wait: ready is -1, the scan is skipped and the
        // deadline is checked again.
        if (ready < 0 && errno != EINTR) break;
        for (size_t k = 0; ready > 0 && k < fds.size(); ++k) {
            if ((fds[k].revents & POLLIN) == 0) continue;
            const size_t i = owners[k];
            StunMessage message;
            StunAddress from;
            if (ReadMessage(queries[i].socket, message, from, false) &&
                IsAnswer(message, queries[i].id) && from == server && message.hasMappedAddress &&
                !mapped[i]) {
                // A datagram that fails the test above leaves its socket in the set, so the right
                // answer can still come later.
                mapped[i] = message.mappedAddress;
                fds[k].fd = -1;  // answered: poll no longer looks at it
                --left;
            }
        }
    }
    return mapped;
}

}  // namespace QZSIPAPI
