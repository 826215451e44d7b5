#include "base/CTCPClientThread.h"

#include "base/ServeTcpSocket.h"
#include "base/SocketLog.h"

namespace QZAPI {
namespace {

constexpr int kPassWaitMs = 1;

}  // namespace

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
    if (m_sockets.Add(socket) < 0) {
        socket->CloseSocket();
        DeleteSocket(socket);
        return nullptr;
    }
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
    if (socket != nullptr && m_sockets.Remove(socket)) {
        m_bSocketsChanged = true;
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

bool CTCPClientThread::DoUnblockedLoop() {
    LockSocketList();
    m_poll.Clear();
    const int count = m_sockets.GetCount();
    for (int i = 0; i < count; ++i) {
        CTCPSocket* socket = GetSocket(i);
        // A connect in progress ends the wait when it completes or fails.
        if (socket->GetState() == CBaseSocket::kStateConnecting)
            m_poll.Add(socket, POLLOUT, POLLOUT);
        else
            m_poll.Add(socket, POLLIN | POLLOUT, POLLIN);
    }
    if (!m_poll.Poll()) {
        UnlockSocketList();
        return false;
    }
    m_bSocketsChanged = false;
    for (size_t index = 0; index < m_poll.Count(); ++index)
        ServeSocket(index);
    UnlockSocketList();
    m_poll.Wait(kPassWaitMs);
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
    CloseSocket(socket);
}

// Must be called under the socket list lock, from the pass.
void CTCPClientThread::ServeSocket(size_t index) {
    auto* socket = static_cast<CTCPSocket*>(m_poll.Socket(index));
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
