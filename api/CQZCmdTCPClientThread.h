#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "api/CmdTCPEndpoint.h"
#include "base/CTCPClientThread.h"

namespace QZAPI {

class CQZCmdTCPClientThread;

// The socket of the callback TCP client.
class CQZCmdTCPClientSideSocket : public CmdTCPSocket {
  public:
    CQZCmdTCPClientSideSocket(CQZCmdTCPClientThread& thread, CmdTCPEndpoint& endpoint, int32_t id)
        : CmdTCPSocket(endpoint, id), m_thread(thread) {}
    CQZCmdTCPClientThread& GetThread() { return m_thread; }

  private:
    CQZCmdTCPClientThread& m_thread;
};

// A TCP client that reports what happens on its connections to one host
// callback, always from its own loop (never from inside the socket
// handling). Made by CreateCmdTCPClient; the host names sockets by the ids
// the callback gives.
class CQZCmdTCPClientThread : public CTCPClientThread {
  public:
    CQZCmdTCPClientThread(QZCmdTCPCallback callback, void* user);
    ~CQZCmdTCPClientThread() override;

    bool DoUnblockedLoop() override;
    CTCPSocket* CreateSocket() override;
    void OnConnectionReady(CTCPSocket* socket) override;
    void OnDisconnected(CTCPSocket* socket) override;

    // Queues bytes for the socket with that id; false when it is not (or no
    // longer) a socket of this client.
    bool QueueSend(int32_t socket, const char* data, int32_t length);
    // True from the report of a connection until the report of its end.
    bool IsConnected() const { return m_bConnected.load(); }

  private:
    CmdTCPEndpoint m_endpoint;
    std::atomic<int32_t> m_nLastId{0};
    std::atomic<bool> m_bConnected{false};
};

// Starts the thread and connects to host and port; the outcome comes to the
// callback (0 connected, or 4 then 1 when refused). Null when the connect
// cannot start at all.
std::unique_ptr<CQZCmdTCPClientThread> CreateCmdTCPClient(QZCmdTCPCallback callback, void* user,
                                                          const char* host, uint16_t port);
// Closes every socket, lets the closing reports go out for 200 ms, stops
// the thread; null is ignored.
void DestroyCmdTCPClient(std::unique_ptr<CQZCmdTCPClientThread> client);
// 1 when the bytes were queued for the socket, 0 otherwise.
int SendCmdTCPClient(CQZCmdTCPClientThread* client, int32_t socket, const char* data,
                     int32_t length);

}  // namespace QZAPI
