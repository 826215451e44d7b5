#include "base/SocketPollSet.h"

#include "platform/socket.h"

namespace QZAPI {

void SocketPollSet::Clear() {
    m_entries.clear();
    m_wakeEvents.clear();
    m_sockets.clear();
}

void SocketPollSet::Add(CBaseSocket* socket, short events, short wake_events) {
    m_entries.push_back(pollfd{socket->GetHandle(), events, 0});
    m_wakeEvents.push_back(wake_events);
    m_sockets.push_back(socket);
}

bool SocketPollSet::Poll() {
    if (m_entries.empty())
        return true;
    return qzplat::poll_sockets(m_entries.data(), m_entries.size(), 0) >= 0;
}

void SocketPollSet::Wait(int wait_ms) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        m_entries[i].events = m_wakeEvents[i];
        m_entries[i].revents = 0;
    }
    qzplat::poll_sockets(m_entries.data(), m_entries.size(), wait_ms);
}

}  // namespace QZAPI
