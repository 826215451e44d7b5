/*
 * Runs a TCP client on its own thread and reports its connections to a host callback. Socket
 * handlers only file reports with the shared endpoint, and the thread's loop delivers them at the
 * start of each pass. Sends go the other way: the host names a socket by id, and QueueSend looks
 * it up under the socket list's lock. Creation starts the thread before connecting; destruction
 * closes the sockets first, so that the last reports still find a running loop.
 */
#include "api/CQZCmdTCPClientThread.h"

namespace QZAPI {
namespace {

constexpr int32_t kStopWaitMs = 200;
constexpr uint32_t kCloseGraceMs = 200;

}  // namespace

CQZCmdTCPClientThread::CQZCmdTCPClientThread(QZCmdTCPCallback callback, void* user)
    : m_endpoint(callback, user, "Connected", "Disconnected") {}

// The loop uses m_endpoint and this class's overrides, so the thread must have ended before the
// members are destroyed.
CQZCmdTCPClientThread::~CQZCmdTCPClientThread() {
    Stop(-1);
    Join();
}

bool CQZCmdTCPClientThread::DoUnblockedLoop() {
    m_endpoint.Deliver();
    return CTCPClientThread::DoUnblockedLoop();
}

CTCPSocket* CQZCmdTCPClientThread::CreateSocket() {
    int32_t id = m_nLastId.load();
    int32_t next = 0;
    // A failed exchange reloads id, and next is worked out again, so concurrent callers get
    // different ids. After INT32_MAX the count returns to 1; 0 is never given out.
    do {
        next = id == INT32_MAX ? 1 : id + 1;
    } while (!m_nLastId.compare_exchange_weak(id, next));
    return new CQZCmdTCPClientSideSocket(*this, m_endpoint, next);
}

void CQZCmdTCPClientThread::OnConnectionReady(CTCPSocket* socket) {
    m_bConnected = true;
    m_endpoint.Report(QZ_CMDTCP_CONNECTED, static_cast<CmdTCPSocket*>(socket)->GetId());
}

void CQZCmdTCPClientThread::OnDisconnected(CTCPSocket* socket) {
    CTCPClientThread::OnDisconnected(socket);
    m_bConnected = false;
    m_endpoint.Report(QZ_CMDTCP_CLOSED, static_cast<CmdTCPSocket*>(socket)->GetId());
}

bool CQZCmdTCPClientThread::QueueSend(int32_t socket, const char* data, int32_t length) {
    LockSocketList();
    const bool queued = QueueOnSocketWithId(
        GetSocketCount(), [&](int i) { return GetSocket(i); }, socket, data, length);
    UnlockSocketList();
    return queued;
}

std::unique_ptr<CQZCmdTCPClientThread> CreateCmdTCPClient(QZCmdTCPCallback callback, void* user,
                                                          const char* host, uint16_t port) {
    // Owned from the start: on the null return below, the destructor stops and joins a thread that
    // may already be running.
    auto client = std::make_unique<CQZCmdTCPClientThread>(callback, user);
    // A connect that cannot even start (no address for the host) is a
    // failure of the creation, not a client that never reports.
    if (!client->Start(true) || client->Connect(host, port) == nullptr)
        return nullptr;
    return client;
}

void DestroyCmdTCPClient(std::unique_ptr<CQZCmdTCPClientThread> client) {
    if (!client)
        return;
    client->CloseAll();
    CBaseThread::SleepMs(kCloseGraceMs);
    // This wait is limited, but the client is destroyed on return and its destructor joins the
    // thread.
    client->Stop(kStopWaitMs);
}

int SendCmdTCPClient(CQZCmdTCPClientThread* client, int32_t socket, const char* data,
                     int32_t length) {
    return client != nullptr && client->QueueSend(socket, data, length) ? 1 : 0;
}

}  // namespace QZAPI
