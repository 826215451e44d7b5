#pragma once
#include <poll.h>

#include <cstddef>
#include <vector>

#include "base/CBaseSocket.h"

namespace QZAPI {

// One pass's view of a socket thread's sockets: a poll entry per socket, in
// list order, asked once without waiting. The pass then ends by waiting up to
// a millisecond for input on the same descriptors, so a pass starts as soon
// as data arrives instead of after a fixed sleep. Owned by one socket thread
// and reused every pass.
class SocketPollSet {
  public:
    void Clear();
    // events: what this pass asks for; wake_events: what ends the wait.
    void Add(CBaseSocket* socket, short events, short wake_events);
    // Changes what ends the wait for one entry, e.g. to stop a socket whose
    // owner leaves input unread from waking the thread at once.
    void SetWakeEvents(size_t index, short wake_events) { m_wakeEvents[index] = wake_events; }

    // Zero-wait readiness of every entry; false on a poll error (stored as
    // the thread's socket error).
    bool Poll();
    // Waits up to wait_ms until an entry's wake events are ready; a plain
    // sleep when the set is empty.
    void Wait(int wait_ms);

    size_t Count() const { return m_sockets.size(); }
    CBaseSocket* Socket(size_t index) const { return m_sockets[index]; }
    // Input waits or the peer closed (a read then gives 0 bytes).
    bool Readable(size_t index) const { return (m_entries[index].revents & (POLLIN | POLLHUP)) != 0; }
    bool Writable(size_t index) const { return (m_entries[index].revents & POLLOUT) != 0; }
    // The exception set: pending error, urgent data or a stale descriptor.
    bool Failed(size_t index) const {
        return (m_entries[index].revents & (POLLERR | POLLPRI | POLLNVAL)) != 0;
    }

  private:
    std::vector<pollfd> m_entries;
    std::vector<short> m_wakeEvents;
    std::vector<CBaseSocket*> m_sockets;
};

}  // namespace QZAPI
