/*
 * Carries one pass through Clear, an Add per socket, Wait, and then the caller's look at each
 * entry's result bits. Sockets noted with NoteInputLeft during a pass move to m_leftBefore at the
 * next Clear, and Add and Wait then report them readable without polling for input. The entry,
 * socket and flag vectors grow together, so one index serves all three.
 */
#include "base/SocketPollSet.h"

#include <algorithm>

#include "platform/socket.h"

namespace QZAPI {
namespace {
// The longest a socket with unread input waits for its next turn.
constexpr int kInputLeftWaitMs = 1;
}  // namespace

void SocketPollSet::Clear() {
    m_leftBefore.swap(m_leftNow);
    m_leftNow.clear();
    m_entries.clear();
    m_sockets.clear();
    m_inputLeft.clear();
}

bool SocketPollSet::HadInputLeft(const CBaseSocket* socket) const {
    return std::find(m_leftBefore.begin(), m_leftBefore.end(), socket) != m_leftBefore.end();
}

void SocketPollSet::Add(CBaseSocket* socket, short events) {
    const bool left = !m_leftBefore.empty() && HadInputLeft(socket);
    if (left)
        events = static_cast<short>(events & ~POLLIN);
    m_entries.push_back(pollfd{socket->GetHandle(), events, 0});
    m_sockets.push_back(socket);
    m_inputLeft.push_back(left);
}

bool SocketPollSet::Wait(int wait_ms) {
    const bool any_left = std::find(m_inputLeft.begin(), m_inputLeft.end(), true) != m_inputLeft.end();
    // With input left, a wait of 20 or -1 becomes 1, while 0 stays 0.
    if (any_left && (wait_ms < 0 || wait_ms > kInputLeftWaitMs))
        wait_ms = kInputLeftWaitMs;
    const size_t sockets = m_entries.size();
    if (m_wake.fd() >= 0)
        m_entries.push_back(pollfd{m_wake.fd(), POLLIN, 0});
    else if (wait_ms < 0 || wait_ms > kInputLeftWaitMs * 10)
        wait_ms = kInputLeftWaitMs * 10;  // no wake descriptor: look again soon
    const int result = qzplat::poll_sockets(m_entries.data(), m_entries.size(), wait_ms);
    if (m_entries.size() > sockets) {
        if ((m_entries.back().revents & POLLIN) != 0)
            m_wake.drain();
        m_entries.pop_back();
    }
    // Runs after a timeout too: with POLLIN masked in Add, poll cannot report these sockets'
    // leftover bytes itself.
    for (size_t i = 0; i < sockets; ++i)
        if (m_inputLeft[i])
            m_entries[i].revents = static_cast<short>(m_entries[i].revents | POLLIN);
    return result >= 0;
}

void SocketPollSet::NoteInputLeft(size_t index) {
    if (index < m_sockets.size())
        m_leftNow.push_back(m_sockets[index]);
}

}  // namespace QZAPI
