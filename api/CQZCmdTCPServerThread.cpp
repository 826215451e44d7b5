/*
 * Runs a TCP server on its own thread and reports its clients to a host callback. Accepted sockets
 * get a running id, and their connects and closes are filed with the shared endpoint, which the
 * loop empties before each pass of socket work. The host answers by id through QueueSend, which
 * searches the client list under its lock. Creation listens before it starts the thread;
 * destruction stops accepting before it stops the thread.
 */
#include "api/CQZCmdTCPServerThread.h"

namespace QZAPI {
namespace {

constexpr int32_t kStopWaitMs = 200;

}  // namespace

CQZCmdTCPServerThread::CQZCmdTCPServerThread(QZCmdTCPCallback callback, void* user)
    : m_endpoint(callback, user, "CQZCmdTCPServerThread:Client Accepted",
                 "CQZCmdTCPServerThread:Client Closed") {}

// The loop works with m_endpoint, so the thread has to be finished before that member goes away.
CQZCmdTCPServerThread::~CQZCmdTCPServerThread() {
    Stop(-1);
    Join();
}

bool CQZCmdTCPServerThread::DoUnblockedLoop() {
    m_endpoint.Deliver();
    return CTCPServerThread::DoUnblockedLoop();
}

CTCPSocket* CQZCmdTCPServerThread::CreateClientSocket() {
    // Ids count up from 1 and return to 1 after INT32_MAX, so 0 never names a client.
    m_nLastId = m_nLastId == INT32_MAX ? 1 : m_nLastId + 1;
    return new CQZCmdTCPServerSideSocket(*this, m_endpoint, m_nLastId);
}

void CQZCmdTCPServerThread::OnClientReady(CTCPSocket* socket) {
    m_endpoint.Report(QZ_CMDTCP_CONNECTED, static_cast<CmdTCPSocket*>(socket)->GetId());
}

void CQZCmdTCPServerThread::OnClientDisconnected(CTCPSocket* socket) {
    CTCPServerThread::OnClientDisconnected(socket);
    m_endpoint.Report(QZ_CMDTCP_CLOSED, static_cast<CmdTCPSocket*>(socket)->GetId());
}

bool CQZCmdTCPServerThread::QueueSend(int32_t socket, const char* data, int32_t length) {
    // Held for both the search and the queueing, so the list cannot change between finding the
    // client and handing it the bytes.
    LockClientList();
    const bool queued = QueueOnSocketWithId(
        GetClientCount(), [&](int i) { return GetClient(i); }, socket, data, length);
    UnlockClientList();
    return queued;
}

std::unique_ptr<CQZCmdTCPServerThread> CreateCmdTCPServer(QZCmdTCPCallback callback, void* user,
                                                          uint16_t port, const char* address,
                                                          int max_clients) {
    // Reaching other hosts must be asked for by name: 0.0.0.0.
    const char* listen_address = address != nullptr && *address != '\0' ? address : "127.0.0.1";
    auto server = std::make_unique<CQZCmdTCPServerThread>(callback, user);
    // Set before the thread starts, so the limit already holds for the first client.
    server->SetClientLimit(max_clients > 0 ? max_clients : CTCPServerThread::kDefaultClientLimit);
    // Listening comes first, so a port that is taken shows up here as a null result, with no
    // thread started.
    if (!server->Listen(listen_address, port) || !server->Start(true))
        return nullptr;
    return server;
}

void DestroyCmdTCPServer(std::unique_ptr<CQZCmdTCPServerThread> server) {
    if (!server)
        return;
    // Closed first so that no new client is accepted while the thread winds down. The destructor,
    // run on return, then waits for the thread's end.
    server->CloseListenSocket();
    server->Stop(kStopWaitMs);
}

int SendCmdTCPServer(CQZCmdTCPServerThread* server, int32_t socket, const char* data,
                     int32_t length) {
    return server != nullptr && server->QueueSend(socket, data, length) ? 1 : 0;
}

}  // namespace QZAPI
