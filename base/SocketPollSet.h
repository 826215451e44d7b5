#pragma once
#include <poll.h>

#include <cstddef>
#include <vector>

#include "base/CBaseSocket.h"
#include "platform/wake_fd.h"

namespace QZAPI {

// One pass's view of a socket thread's sockets: a poll entry per socket, in
// list order, plus the thread's wake descriptor, and one blocking poll over
// all of them. Any thread ends the wait with Wake (list changed, output
// queued, stop). A socket whose owner left input unread is not polled for
// input: the next pass comes after at most a millisecond and reports it
// readable again, so unread input neither spins the thread nor waits.
// Owned by one socket thread and reused every pass.
class SocketPollSet {
  public:
    void Clear();
    // events: what this pass asks for (POLLOUT only while output waits).
    void Add(CBaseSocket* socket, short events);

    // One poll of every entry and the wake descriptor, up to wait_ms
    // (negative: until something happens); false on a poll error (stored as
    // the thread's socket error).
    bool Wait(int wait_ms);
    // From any thread: ends the current or the next Wait at once.
    void Wake() { m_wake.notify(); }

    // The owner read only part of the input of this entry; the next pass
    // treats the socket as readable without waiting for it.
    void NoteInputLeft(size_t index);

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
    bool HadInputLeft(const CBaseSocket* socket) const;

    std::vector<pollfd> m_entries;  // the sockets' entries, then the wake descriptor
    std::vector<CBaseSocket*> m_sockets;
    std::vector<bool> m_inputLeft;                // per entry, this pass
    std::vector<const CBaseSocket*> m_leftBefore;  // noted in the previous pass
    std::vector<const CBaseSocket*> m_leftNow;
    qzplat::WakeFd m_wake;
};

}  // namespace QZAPI
