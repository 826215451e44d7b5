/*
 * Serves one listening TCP socket and its accepted clients from a single poll loop. A pass builds
 * the poll set under the client list lock, waits with the lock released, then takes it again to
 * accept connections and hand ready clients to the virtual handlers. CloseClient raises a
 * generation count, and a pass that sees a new count after its wait drops its results, since its
 * poll set may point at deleted sockets. Operations nest under the list lock (CloseAll calls
 * CloseClient), so that lock must be recursive.
 */
#include "base/CTCPServerThread.h"

#include <cassert>

#include "base/SocketErrorText.h"
#include "base/ServeTcpSocket.h"
#include "base/SocketLog.h"
#include "base/safe_str.h"

namespace QZAPI {
namespace {

constexpr int kListenBacklog = 128;
// Keeps a burst of connections from holding up the clients already served; what stays in the
// backlog makes the listener readable again in the next pass.
constexpr int kMaxAcceptsPerPass = 64;

}  // namespace

CTCPServerThread::CTCPServerThread()
    : m_pListenSocket(std::make_unique<CTCPSocket>()),
      m_pRecvBuffer(std::make_unique<char[]>(kReceiveBufferSize)) {}

CTCPServerThread::~CTCPServerThread() {
    // The thread must have ended before the members it uses are freed. Subclass overrides are out
    // of reach in a base destructor, so leftover clients are deleted directly, without callbacks.
    Stop(-1);
    Join();
    FreeClientsQuietly();
}

void CTCPServerThread::FreeClientsQuietly() {
    m_clients.Lock();
    while (m_clients.GetCount() > 0)
        delete static_cast<CTCPSocket*>(m_clients.RemoveAt(m_clients.GetCount() - 1));
    m_clients.Unlock();
}

bool CTCPServerThread::Listen(const char* address, uint16_t port) {
    // The running thread polls the listening socket under the same lock.
    LockClientList();
    const bool listening = ListenUnderLock(address != nullptr ? address : "", port);
    UnlockClientList();
    // A thread already waiting polls a set without this listener; the wake makes it build a new
    // one.
    m_poll.Wake();
    return listening;
}

bool CTCPServerThread::ListenUnderLock(const char* text, uint16_t port) {
    if (!m_pListenSocket)
        return false;
    const int state = m_pListenSocket->GetState();
    if (state == CBaseSocket::kStateNew || state == CBaseSocket::kStateClosed) {
        if (!m_pListenSocket->Create()) {
            WriteLog(1, "TCP Server Socket cannot be created, IP:%s,Port:%d", text, port);
            return false;
        }
    }
    if (m_pListenSocket->GetState() != CBaseSocket::kStateCreated) {
        WriteLog(1, "TCP Server Socket is in wrong status when starting listen, IP:%s,Port:%d",
                 text, port);
        return false;
    }
    // A listener may take its port again at once after a stop (TIME_WAIT).
    const int reuse = 1;
    // The option counts at bind time, so it has to be set before Bind.
    m_pListenSocket->SetOption(SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (!m_pListenSocket->Bind(port, text)) {
        WriteLog(1, "Cann't bind listen socket, IP:%s,Port:%d", text, port);
        return false;
    }
    // Accept loops until no connection is pending, with the list lock held; on a blocking socket
    // its last call would hang there.
    if (!m_pListenSocket->SetBlocking(false) || !m_pListenSocket->Listen(kListenBacklog)) {
        WriteLog(1, "Cann't open listen socket, IP:%s,Port:%d", text, port);
        return false;
    }
    // Port 0 lets the system choose: if it gives 40000, 40000 is stored, and OnListenError listens
    // on that port again instead of a new one.
    uint32_t bound_address = 0;
    uint16_t bound_port = port;
    m_pListenSocket->GetLocalAddress(bound_address, bound_port);
    SafeStrCopy(m_szListenAddress, sizeof m_szListenAddress, text);
    m_nListenPort = bound_port;
    return true;
}

void CTCPServerThread::CloseListenSocket() {
    LockClientList();
    if (m_pListenSocket && m_pListenSocket->GetState() == CBaseSocket::kStateListening)
        m_pListenSocket->CloseSocket();
    UnlockClientList();
}

CTCPSocket* CTCPServerThread::GetClient(int index) {
    return static_cast<CTCPSocket*>(m_clients.GetAt(index));
}

bool CTCPServerThread::HasClient(const CTCPSocket* socket) {
    int32_t index = 0;
    return socket != nullptr && m_clients.Find(socket, &index);
}

void CTCPServerThread::CloseClient(CTCPSocket* socket) {
    LockClientList();
    // Removal comes first, so a nested CloseClient from a callback below finds nothing and the
    // socket is deleted once. The disconnect callback runs while the descriptor is still open, so
    // the peer address can still be asked for.
    if (socket != nullptr && m_clients.Remove(socket)) {
        m_bClientsChanged = true;
        ++m_nClientsGeneration;
        m_poll.Wake();
        OnClientDisconnected(socket);
        socket->CloseSocket();
        socket->OnClosed();
        DeleteClientSocket(socket);
    }
    UnlockClientList();
}

void CTCPServerThread::CloseAll() {
    LockClientList();
    if (m_pListenSocket && m_pListenSocket->GetState() == CBaseSocket::kStateListening)
        m_pListenSocket->CloseSocket();
    while (m_clients.GetCount() > 0)
        CloseClient(GetClient(0));
    UnlockClientList();
}

CTCPSocket* CTCPServerThread::CreateClientSocket() { return new CTCPSocket(); }

void CTCPServerThread::DeleteClientSocket(CTCPSocket* socket) { delete socket; }

void CTCPServerThread::Accept() {
    for (int i = 0; i < kMaxAcceptsPerPass; ++i) {
        CTCPSocket* socket = CreateClientSocket();
        if (socket == nullptr)
            return;
        if (!m_pListenSocket->Accept(*socket)) {
            DeleteClientSocket(socket);
            return;
        }
        socket->SetOwnerThread(this);
        // A client over the limit is accepted and then closed, because left in the backlog it
        // would keep the listener readable and the loop spinning. With a limit of 200, 199 clients
        // and three pending connections, the first is added and the other two are closed.
        if (m_clients.GetCount() >= m_nClientLimit || m_clients.Add(socket) < 0) {
            socket->CloseSocket();
            DeleteClientSocket(socket);
            continue;
        }
        OnClientConnected(socket);
    }
}

void CTCPServerThread::OnListenError() {
    const int code = m_pListenSocket->PendingError();
    WriteLog(1, "exception on select, server socket get error: %d, %s", code,
             GetWinsockErrorText(code));
    // ListenUnderLock refuses a socket that still listens, so this one is closed first. The pause
    // runs on the serving thread under the list lock, so no client is served meanwhile.
    m_pListenSocket->CloseSocket();
    SleepMs(500);
    // A copy: listening again stores the address over itself.
    char address[sizeof m_szListenAddress];
    SafeStrCopy(address, sizeof address, m_szListenAddress);
    if (!Listen(address, m_nListenPort)) {
        CloseAll();
        RequestStop();
    }
}

void CTCPServerThread::OnClientConnected(CTCPSocket* socket) {
    LogPeerEvent(*socket, "%s:%d is connected to the server.",
                 "a client is connected to the server, but cannot get IP address and port");
    OnClientReady(socket);
}

void CTCPServerThread::OnClientDisconnected(CTCPSocket* socket) {
    LogPeerEvent(*socket, "%s:%d is disconnected to the server.",
                 "a client is disconnected to the server, but cannot get IP address and port");
}

void CTCPServerThread::OnClientReady(CTCPSocket* /*socket*/) {}

void CTCPServerThread::OnClientReadable(CTCPSocket* socket, int byte_count) {
    socket->OnReadable(byte_count);
}

void CTCPServerThread::OnClientWritable(CTCPSocket* socket) { socket->OnWritable(); }

void CTCPServerThread::OnClientError(CTCPSocket* socket) { socket->OnError(); }

void CTCPServerThread::WakeThread() { m_poll.Wake(); }

void CTCPServerThread::RequestStop() {
    // The stop is noted before the wake; the other way round the thread could wake, see no stop
    // and go back to a wait without a time limit.
    CBaseThread::RequestStop();
    m_poll.Wake();
}

// Builds the poll set under the lock, waits in one poll without it (a
// client added or closed by another thread wakes it, as does queued output),
// then serves what it found unless the list changed in between.
bool CTCPServerThread::DoUnblockedLoop() {
    LockClientList();
    m_poll.Clear();
    // An open listener takes index 0 of the poll set and the clients follow it, which is why
    // serving them starts at 1 in that case.
    const bool listening = m_pListenSocket->GetHandle() >= 0;
    if (listening)
        m_poll.Add(m_pListenSocket.get(), POLLIN);
    const int count = m_clients.GetCount();
    for (int i = 0; i < count; ++i) {
        CTCPSocket* client = GetClient(i);
        short events = ClientWaitEvents(client);
        if (client->HasOutputWaiting())
            events = static_cast<short>(events | POLLOUT);
        m_poll.Add(client, events);
    }
    const uint64_t generation = m_nClientsGeneration;
    UnlockClientList();
    const bool polled = m_poll.Wait(-1);
    LockClientList();
    if (!polled) {
        CloseAll();
        UnlockClientList();
        return false;
    }
    // Nothing is lost by leaving here: unread input and pending connections are reported again by
    // the next poll.
    if (generation != m_nClientsGeneration || (listening && m_pListenSocket->GetHandle() < 0)) {
        UnlockClientList();
        return true;
    }
    size_t index = 0;
    if (listening) {
        if (m_poll.Readable(0) && m_pListenSocket->GetState() == CBaseSocket::kStateListening)
            Accept();
        else if (!m_poll.Writable(0) && m_poll.Failed(0))
            OnListenError();
        index = 1;
    }
    m_bClientsChanged = false;
    for (; index < m_poll.Count(); ++index)
        ServeClient(index);
    UnlockClientList();
    return true;
}

// From the pass.
void CTCPServerThread::ServeClient(size_t index) {
    assert(m_clients.IsLockedByCurrentThread());
    auto* socket = static_cast<CTCPSocket*>(m_poll.Socket(index));
    auto gone = [&] { return m_bClientsChanged && !HasClient(socket); };
    if (gone())
        return;
    // Gets the gone test as well, since a handler may delete the socket between two steps.
    ServeConnectedTcpSocket(
        m_poll, index, socket, [&](CTCPSocket* s, int n) { OnClientReadable(s, n); },
        [&](CTCPSocket* s) { OnClientWritable(s); }, [&](CTCPSocket* s) { OnClientError(s); },
        [&](CTCPSocket* s) { CloseClient(s); }, gone);
}

}  // namespace QZAPI
