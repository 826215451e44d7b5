#pragma once
// A classic STUN server for the tests, on loopback: the primary address
// 127.0.0.2:P, the alternate 127.0.0.3:Q, and the two crossed pairs, each
// a socket of its own as RFC 3489 asks. What it answers, with which
// mapped address and how it spoils its answers is set per test, so it can
// play every NAT type and a hostile server.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sipstack/stun_message.h"
#include "sipstack/stun_udp.h"

namespace qztest {

struct FakeStunBehaviour {
    // Which requests get an answer, by what they ask to change.
    bool answerI = true;      // no change, to the primary address
    bool answerII = true;     // change IP and port
    bool answerIII = true;    // change port
    bool answerI2 = true;     // no change, to the alternate address
    // The mapped address told for requests to the primary address and to
    // any other; port 0 in one of them means "the sender as seen".
    QZSIPAPI::StunAddress mapped;
    QZSIPAPI::StunAddress mappedAtAlternate;
    // Last word on each answer before it is encoded (hostile servers);
    // the bool turns false to drop the answer.
    std::function<void(QZSIPAPI::StunMessage& answer, bool& send)> tamper;
    // Raw bytes sent instead of the encoded answer when not empty.
    std::vector<uint8_t> raw;
    // Answer test I from the alternate port instead of the primary one.
    bool answerIFromWrongPort = false;
};

class FakeStunServer {
  public:
    FakeStunServer();
    ~FakeStunServer();
    FakeStunServer(const FakeStunServer&) = delete;
    FakeStunServer& operator=(const FakeStunServer&) = delete;

    bool IsOpen() const { return m_open; }
    uint16_t PrimaryPort() const { return m_primaryPort; }
    uint16_t AlternatePort() const { return m_alternatePort; }
    // "127.0.0.2:P", as configured in qzsrv.sip.stun.server.
    std::string ServerText() const;
    QZSIPAPI::StunAddress Primary() const;

    void SetBehaviour(const FakeStunBehaviour& behaviour);
    // Requests seen so far, with the change flags each asked for.
    int RequestCount() const { return m_requests.load(); }
    std::vector<uint32_t> ChangeFlagsSeen() const;

  private:
    void Run();
    void Answer(int socketIndex, const QZSIPAPI::StunMessage& request,
                const QZSIPAPI::StunAddress& from);

    // 0 primary IP/port, 1 primary IP/alternate port, 2 alternate IP/primary
    // port, 3 alternate IP/port.
    QZSIPAPI::StunSocket m_sockets[4];
    QZSIPAPI::StunAddress m_addresses[4];
    uint16_t m_primaryPort = 0;
    uint16_t m_alternatePort = 0;
    bool m_open = false;

    mutable std::mutex m_mutex;
    FakeStunBehaviour m_behaviour;
    std::vector<uint32_t> m_flags;
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace qztest
