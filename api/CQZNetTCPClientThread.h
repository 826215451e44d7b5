#pragma once
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "api/CQZNetTCPClientSideSocket.h"
#include "base/CTCPClientThread.h"

namespace QZAPI {

// The environment's command client: sends the host's command lines to the
// command server and, on this thread, turns each event line received into a
// receiver call (handleClientCmd), then drains the environment's own event
// queue. Started and stopped through ConnectCmdClient and
// DisconnectCmdClient.
class CQZNetTCPClientThread : public CTCPClientThread {
  public:
    static constexpr int kLogModule = 1792;

    CQZNetTCPClientThread();
    ~CQZNetTCPClientThread() override;

    bool DoUnblockedLoop() override;
    CTCPSocket* CreateSocket() override;
    void DeleteSocket(CTCPSocket* socket) override;
    void OnConnected(CTCPSocket* socket) override;
    void OnDisconnected(CTCPSocket* socket) override;

    // Reads what the server sent (called by the socket, on this thread) and
    // queues its finished lines.
    void ReceiveFrom(CQZNetTCPClientSideSocket& socket, int byte_count);
    // Queues the command line on every connection of this client.
    void SendCmdLine(std::string_view line);

    bool IsConnected() const { return m_bConnected.load(); }

  private:
    std::vector<std::string> m_received; // this thread only
    std::vector<std::string> m_running;
    std::atomic<bool> m_bConnected{false};
};

} // namespace QZAPI
