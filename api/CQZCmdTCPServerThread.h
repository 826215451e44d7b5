#pragma once
#include <cstdint>
#include <memory>

#include "api/CmdTCPEndpoint.h"
#include "base/CTCPServerThread.h"

namespace QZAPI {

class CQZCmdTCPServerThread;

// An accepted socket of the callback TCP server.
class CQZCmdTCPServerSideSocket : public CmdTCPSocket {
  public:
    CQZCmdTCPServerSideSocket(CQZCmdTCPServerThread& thread, CmdTCPEndpoint& endpoint, int32_t id)
        : CmdTCPSocket(endpoint, id), m_thread(thread) {}
    CQZCmdTCPServerThread& GetThread() { return m_thread; }

  private:
    CQZCmdTCPServerThread& m_thread;
};

// A TCP server that reports what happens on its clients to one host
// callback, always from its own loop (never from inside the socket
// handling). Made by CreateCmdTCPServer; the host names clients by the ids
// the callback gives.
class CQZCmdTCPServerThread : public CTCPServerThread {
  public:
    CQZCmdTCPServerThread(QZCmdTCPCallback callback, void* user);
    ~CQZCmdTCPServerThread() override;

    bool DoUnblockedLoop() override;
    CTCPSocket* CreateClientSocket() override;
    void OnClientReady(CTCPSocket* socket) override;
    void OnClientDisconnected(CTCPSocket* socket) override;

    // Queues bytes for the client with that id; false when it is not (or no
    // longer) a client of this server.
    bool QueueSend(int32_t socket, const char* data, int32_t length);

  private:
    CmdTCPEndpoint m_endpoint;
    int32_t m_nLastId = 0;
};

// Listens on address and port (null or empty address: 127.0.0.1; "0.0.0.0"
// means all interfaces) with at most max_clients clients (0 or less: 200)
// and starts the thread. Null when the listen fails.
std::unique_ptr<CQZCmdTCPServerThread> CreateCmdTCPServer(QZCmdTCPCallback callback, void* user,
                                                          uint16_t port, const char* address,
                                                          int max_clients);
// Closes the listening socket and stops the thread; null is ignored.
void DestroyCmdTCPServer(std::unique_ptr<CQZCmdTCPServerThread> server);
// 1 when the bytes were queued for the client, 0 otherwise (null server,
// unknown or closed socket, bad length).
int SendCmdTCPServer(CQZCmdTCPServerThread* server, int32_t socket, const char* data,
                     int32_t length);

}  // namespace QZAPI
