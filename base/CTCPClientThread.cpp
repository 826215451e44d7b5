/*
 * Opens outgoing connections, keeps them in a locked list and serves them from one polling loop.
 * Connect adds a socket whose connect may still be in progress; the loop finishes it and then
 * passes readiness to the virtual handlers, which by default forward to the socket. The lock is
 * released during the poll, and the generation counter tells the loop afterwards whether its poll
 * set still matches the list. Handlers may close sockets during a pass, so the pass checks for
 * that before it uses the next one.
 */
#include "base/CTCPClientThread.h"

#include <cassert>

#include "base/ServeTcpSocket.h"
#include "base/SocketLog.h"

namespace QZAPI {
CTCPClientThread::CTCPClientThread()
    : m_pRecvBuffer(std::make_unique<char[]>(kReceiveBufferSize)) {}

CTCPClientThread::~CTCPClientThread() {
    Stop(-1);
    Join();
    // The subclass is gone by now: free what is left without its callbacks.
    LockSocketList();
    while (m_sockets.GetCount() > 0)
        delete static_cast<CTCPSocket*>(m_sockets.RemoveAt(m_sockets.GetCount() - 1));
    UnlockSocketList();
}

CTCPSocket* CTCPClientThread::CreateSocket() { return new CTCPSocket(); }

void CTCPClientThread::DeleteSocket(CTCPSocket* socket) { delete socket; }

CTCPSocket* CTCPClientThread::Connect(const char* host, uint16_t port) {
    CTCPSocket* socket = CreateSocket();
    if (socket == nullptr)
        return nullptr;
    if (!socket->Create() || !socket->Bind(0, nullptr) || !socket->Connect(host, port)) {
        socket->CloseSocket();
        DeleteSocket(socket);
        return nullptr;
    }
    // Set before the socket enters the list, because the thread may pick it up from there at once.
    socket->SetOwnerThread(this);
    LockSocketList();
    const bool added = m_sockets.Add(socket) >= 0;
    if (added)
        ++m_nSocketsGeneration;
    UnlockSocketList();
    if (!added) {
        socket->CloseSocket();
        DeleteSocket(socket);
        return nullptr;
    }
    // Ends a poll that began without this socket; with a wait of -1 the socket could otherwise
    // stay unnoticed until some other event.
    m_poll.Wake();
    return socket;
}

bool CTCPClientThread::HasSocket(const CTCPSocket* socket) {
    int32_t index = 0;
    return socket != nullptr && m_sockets.Find(socket, &index);
}

CTCPSocket* CTCPClientThread::GetSocket(int index) {
    return static_cast<CTCPSocket*>(m_sockets.GetAt(index));
}

void CTCPClientThread::CloseSocket(CTCPSocket* socket) {
    LockSocketList();
    // Removal comes first, so a nested call for the same socket from a callback below finds
    // nothing and cannot delete it twice.
    if (socket != nullptr && m_sockets.Remove(socket)) {
        m_bSocketsChanged = true;
        ++m_nSocketsGeneration;
        m_poll.Wake();
        // Called while the socket is still open, so its peer can still be looked up for the log.
        OnDisconnected(socket);
        socket->CloseSocket();
        socket->OnClosed();
        DeleteSocket(socket);
    }
    UnlockSocketList();
}

bool CTCPClientThread::Disconnect(CTCPSocket* socket) {
    CloseSocket(socket);
    return true;
}

void CTCPClientThread::CloseAll() {
    LockSocketList();
    // CloseSocket takes the list lock again while it is held here, so that lock must allow nested
    // locking by one thread.
    while (m_sockets.GetCount() > 0)
        CloseSocket(GetSocket(0));
    UnlockSocketList();
}

void CTCPClientThread::OnConnected(CTCPSocket* socket) {
    LogPeerEvent(*socket, "Connected to %s:%d .",
                 "a client is connected, but cannot get remote IP address and port");
    OnConnectionReady(socket);
}

void CTCPClientThread::OnDisconnected(CTCPSocket* socket) {
    LogPeerEvent(*socket, "Disconnected to %s:%d .",
                 "a client is disconnected, but cannot get remote IP address and port");
}

void CTCPClientThread::OnConnectionReady(CTCPSocket* /*socket*/) {}

void CTCPClientThread::OnReadable(CTCPSocket* socket, int byte_count) {
    socket->OnReadable(byte_count);
}

void CTCPClientThread::OnWritable(CTCPSocket* socket) { socket->OnWritable(); }

void CTCPClientThread::OnError(CTCPSocket* socket) { socket->OnError(); }

void CTCPClientThread::WakeThread() { m_poll.Wake(); }

void CTCPClientThread::RequestStop() {
    // The stop is requested before the wake; in the other order the loop could wake, see no stop
    // and go back to waiting.
    CBaseThread::RequestStop();
    m_poll.Wake();
}

// Builds the poll set under the lock, waits in one poll without it (a
// socket connected or closed by another thread wakes it, as does queued
// output), then serves what it found unless the list changed in between.
bool CTCPClientThread::DoUnblockedLoop() {
    LockSocketList();
    m_poll.Clear();
    const int count = m_sockets.GetCount();
    for (int i = 0; i < count; ++i) {
        // Writability is asked for only while output is waiting, since an idle connection is
        // nearly always writable and would end every poll at once.
        CTCPSocket* socket = GetSocket(i);
        // A connect in progress ends the wait when it completes or fails.
        if (socket->GetState() == CBaseSocket::kStateConnecting)
            m_poll.Add(socket, POLLOUT);
        else
            m_poll.Add(socket, socket->HasOutputWaiting() ? POLLIN | POLLOUT : POLLIN);
    }
    const uint64_t generation = m_nSocketsGeneration;
    UnlockSocketList();
    if (!m_poll.Wait(NextWaitMs()))
        return false;
    LockSocketList();
    // A changed list means that polled sockets may have been deleted, so the results are dropped.
    // Nothing is lost: poll reports a condition again as long as it lasts.
    if (generation != m_nSocketsGeneration) {
        UnlockSocketList();
        return true;
    }
    // Reset under the lock, so from here on it records only closes made by this pass's own
    // handlers.
    m_bSocketsChanged = false;
    for (size_t index = 0; index < m_poll.Count(); ++index)
        ServeSocket(index);
    UnlockSocketList();
    return true;
}

// A connect is finished when the socket turns writable without a pending
// error; a refused connect shows as writable with an error on Linux.
void CTCPClientThread::FinishConnect(CTCPSocket* socket, bool writable) {
    if (writable && socket->PendingError() == 0) {
        socket->SetState(CBaseSocket::kStateConnected);
        socket->OnConnected();
        OnConnected(socket);
        return;
    }
    OnError(socket);
    // If OnError has already closed the socket, it is no longer in the list and this call does
    // nothing.
    CloseSocket(socket);
}

// From the pass.
void CTCPClientThread::ServeSocket(size_t index) {
    assert(m_sockets.IsLockedByCurrentThread());
    auto* socket = static_cast<CTCPSocket*>(m_poll.Socket(index));
    // The flag spares a list search for each socket as long as none has left during this pass.
    auto gone = [&] { return m_bSocketsChanged && !HasSocket(socket); };
    if (gone())
        return;
    if (socket->GetState() == CBaseSocket::kStateConnecting) {
        if (m_poll.Writable(index) || m_poll.Failed(index))
            FinishConnect(socket, m_poll.Writable(index));
        return;
    }
    ServeConnectedTcpSocket(
        m_poll, index, socket, [&](CTCPSocket* s, int n) { OnReadable(s, n); },
        [&](CTCPSocket* s) { OnWritable(s); }, [&](CTCPSocket* s) { OnError(s); },
        [&](CTCPSocket* s) { CloseSocket(s); }, gone);
}

}  // namespace QZAPI
