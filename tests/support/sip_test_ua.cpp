/*
 * Answers SIP calls from a single background thread. Start brings the stack up and launches Pump,
 * which hands requests through Handle to HandleRequest and then lets AnswerDue send the 200s that
 * were held back. A held INVITE keeps its message, which goes back to the group when the entry is
 * erased. The counters and the stop flag are atomic because other threads use them while the pump
 * runs.
 */
#include "support/sip_test_ua.h"

#include <cstring>

#include "sipstack/sip_defs.h"

namespace qztest {

using namespace QZSIPAPI;

SipTestUA::SipTestUA() : SipTestUA(Options()) {}

SipTestUA::SipTestUA(Options options) : m_options(options) {}

// The order matters: the thread is joined before m_pending is touched, and the held messages are
// freed while the group they return to is still open. The thread is not joinable when Start failed
// or was never called.
SipTestUA::~SipTestUA() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_pending.clear();
    m_group.Stop();
    m_group.DestroyEventQueue();
    m_group.Close();
}

bool SipTestUA::Start() {
    if (m_group.Open() != 0 || m_group.CreateEventQueue() != 0) return false;
    sip_group_config config;
    if (m_group.GetConfig(&config) != 0) return false;
    std::strcpy(config.ip, "127.0.0.1");
    // Port 0 leaves the choice to the system, so the real port is read back after the group has
    // started.
    config.port = 0;
    m_group.SetConfig(&config);
    m_group.SetUseLocalAddress(true);
    if (m_group.Start() != 0) return false;
    m_port = m_group.GetMappedPort();
    if (m_port == 0) return false;
    m_thread = std::thread([this] { Pump(); });
    return true;
}

size_t SipTestUA::DialogCount() const {
    return m_group.GetStack() ? m_group.GetStack()->GetDialogCount() : 0;
}

void SipTestUA::Pump() {
    while (!m_stop) {
        QZSIPEvent event;
        // The limit of 1000 events a round keeps a steady stream from holding up AnswerDue and the
        // stop flag.
        for (int i = 0; i < 1000 && m_group.GetEvent(0, &event) == 0; ++i) Handle(event);
        AnswerDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SipTestUA::Handle(const QZSIPEvent& event) {
    switch (event.code) {
    case QZ_EVENT_SIP_REQUEST: {
        sip_msg* copy = nullptr;
        char address[64];
        int32_t size = sizeof address;
        uint16_t port = 0;
        if (m_group.GetEventMessage(&copy, address, &size, &port) != 0) return;
        // From here the message has an owner, so it is freed on each path unless an INVITE moves
        // it into m_pending.
        HandleRequest(Message(copy, FreeMessage{&m_group}), event.connection_id);
        break;
    }
    case QZ_EVENT_SIP_RESPONSE:
        break;
    default:
        ++m_counters.timeouts;
        m_pending.erase(event.connection_id);
        m_ringing.erase(event.connection_id);
        break;
    }
}

void SipTestUA::HandleRequest(Message request, uint32_t id) {
    switch (request->GetMethodCode()) {
    case QZ_SIP_METHOD_INVITE:
        // A repeated INVITE of a call already ringing is not answered twice.
        if (!m_ringing.insert(id).second) return;
        ++m_counters.invites;
        m_group.SIP_Send1xx(request.get(), id, "180", "Ringing");
        if (m_options.answerDelay.count() == 0) {
            m_group.SIP_SendOK(request.get(), id, 1);
        } else {
            m_pending[id] = PendingAnswer{std::move(request),
                                          std::chrono::steady_clock::now() + m_options.answerDelay};
        }
        break;
    case QZ_SIP_METHOD_ACK:
        ++m_counters.acks;
        // Forgetting the id lets a later INVITE with the same id be answered again.
        m_ringing.erase(id);
        break;
    case QZ_SIP_METHOD_BYE:
        ++m_counters.byes;
        m_ringing.erase(id);
        m_group.SendResponse(request.get(), id, "200", "OK");
        break;
    case QZ_SIP_METHOD_CANCEL:
        ++m_counters.cancels;
        // Dropping the held INVITE keeps AnswerDue from sending a 200 for a cancelled call.
        m_pending.erase(id);
        m_group.SendResponse(request.get(), id, "487", "Request Terminated");
        m_group.SendResponse(request.get(), id, "200", "OK");
        break;
    default:
        m_group.SIP_SendOK(request.get(), id, 1);
        break;
    }
}

void SipTestUA::AnswerDue() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.due > now) {
            ++it;
            continue;
        }
        m_group.SIP_SendOK(it->second.invite.get(), it->first, 1);
        // erase returns the next entry, so the loop goes on without a step of its own.
        it = m_pending.erase(it);
    }
}

}  // namespace qztest
