/*
 * Plays a STUN server on four sockets served by one thread. The constructor finds two ports that
 * are free on both loopback addresses, and then Run polls the sockets and passes each valid
 * binding request to Answer. Answer follows the behaviour set by the test to decide whether to
 * reply, from which socket and with what content. The mutex guards the behaviour and the recorded
 * flags; sockets and addresses are set before the thread starts.
 */
#include "support/fake_stun_server.h"

#include <poll.h>

#include "support/free_ports.h"

namespace qztest {

using namespace QZSIPAPI;

namespace {

constexpr uint32_t kPrimaryIp = 0x7F000002;    // 127.0.0.2
constexpr uint32_t kAlternateIp = 0x7F000003;  // 127.0.0.3

}  // namespace

FakeStunServer::FakeStunServer() {
    // Both ports must open on both addresses, so one failure spoils the attempt and a new pair is
    // drawn. After 50 attempts IsOpen stays false and no thread is started.
    for (int attempt = 0; attempt < 50 && !m_open; ++attempt) {
        const uint16_t p = FreeUdpPort();
        const uint16_t q = FreeUdpPort();
        if (p == 0 || q == 0 || p == q) continue;
        // The index is a pair of bits: bit 0 picks the alternate port, bit 1 the alternate IP.
        // Answer relies on this order.
        m_addresses[0] = {p, kPrimaryIp};
        m_addresses[1] = {q, kPrimaryIp};
        m_addresses[2] = {p, kAlternateIp};
        m_addresses[3] = {q, kAlternateIp};
        m_open = true;
        for (int i = 0; i < 4; ++i) {
            m_sockets[i] = StunOpenPort(m_addresses[i].port, m_addresses[i].addr, false);
            m_open = m_open && m_sockets[i].IsOpen();
        }
        if (m_open) {
            m_primaryPort = p;
            m_alternatePort = q;
        }
    }
    if (m_open) m_thread = std::thread([this] { Run(); });
}

FakeStunServer::~FakeStunServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

std::string FakeStunServer::ServerText() const {
    return "127.0.0.2:" + std::to_string(m_primaryPort);
}

StunAddress FakeStunServer::Primary() const { return m_addresses[0]; }

void FakeStunServer::SetBehaviour(const FakeStunBehaviour& behaviour) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_behaviour = behaviour;
}

std::vector<uint32_t> FakeStunServer::ChangeFlagsSeen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flags;
}

void FakeStunServer::Run() {
    while (!m_stop) {
        pollfd fds[4];
        for (int i = 0; i < 4; ++i) fds[i] = {m_sockets[i].Fd(), POLLIN, 0};
        // The 20 ms limit lets the loop notice m_stop, so the destructor's join doesn't wait for a
        // packet.
        if (::poll(fds, 4, 20) <= 0) continue;
        for (int i = 0; i < 4; ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            uint8_t buffer[kStunMaxMessageSize];
            size_t length = sizeof buffer;
            StunAddress from;
            if (!StunReceiveMessage(m_sockets[i], buffer, length, from.addr, from.port, false))
                continue;
            StunMessage request;
            if (!StunParseMessage(buffer, length, request, false) ||
                request.msgType != kStunBindingRequest)
                continue;
            ++m_requests;
            Answer(i, request, from);
        }
    }
}

void FakeStunServer::Answer(int socketIndex, const StunMessage& request, const StunAddress& from) {
    FakeStunBehaviour b;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the decision to answer, so ignored requests are listed too.
        m_flags.push_back(request.changeRequest);
        // Works on a copy, so the lock is not held while tamper runs and a change by the test
        // applies from the next request.
        b = m_behaviour;
    }
    const bool changeIp = (request.changeRequest & kStunChangeIpFlag) != 0;
    const bool changePort = (request.changeRequest & kStunChangePortFlag) != 0;
    bool answer;
    // The IP flag is tested first, so a request to change both counts as answerII.
    if (changeIp) answer = b.answerII;
    else if (changePort) answer = b.answerIII;
    else if (socketIndex == 0) answer = b.answerI;
    else answer = b.answerI2;
    if (!answer) return;

    // The answering socket: the one asked, with the IP and port swapped
    // as the request says.
    int out = socketIndex;
    // Flipping bit 1 swaps the IP and flipping bit 0 the port: a request to socket 0 for both goes
    // out from 3, and one to socket 1 for the port alone from 0.
    if (changeIp) out ^= 2;
    if (changePort) out ^= 1;
    if (b.answerIFromWrongPort && socketIndex == 0 && !changeIp && !changePort) out = 1;

    StunMessage response;
    response.msgType = kStunBindingResponse;
    response.id = request.id;
    const StunAddress& told = socketIndex == 0 ? b.mapped : b.mappedAtAlternate;
    response.hasMappedAddress = true;
    // Port 0 stands for no fixed address, and the sender's own is told.
    response.mappedAddress = told.port != 0 ? told : from;
    response.hasSourceAddress = true;
    response.sourceAddress = m_addresses[out];
    response.hasChangedAddress = true;
    response.changedAddress = m_addresses[3];
    bool send = true;
    if (b.tamper) b.tamper(response, send);
    if (!send) return;
    uint8_t buffer[kStunMaxMessageSize];
    size_t length = StunEncodeMessage(response, buffer, sizeof buffer, false);
    if (!b.raw.empty()) {
        length = std::min(b.raw.size(), sizeof buffer);
        std::copy(b.raw.begin(), b.raw.begin() + static_cast<long>(length), buffer);
        // Raw answers still carry the request's id, so only their form is wrong.
        if (length >= 20) std::copy(request.id.begin(), request.id.end(), buffer + 4);
    }
    StunSendMessage(m_sockets[out], buffer, length, from.addr, from.port, false);
}

}  // namespace qztest
