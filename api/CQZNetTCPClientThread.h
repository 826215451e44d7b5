#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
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
// DisconnectCmdClient. A connection that drops is made again with back-off
// (100 ms, doubled up to 5 s), and the greeting lines (the channel range the
// environment handles) go out again on it, so the host is never left
// without its events.
class CQZNetTCPClientThread : public CTCPClientThread {
  public:
    static constexpr int kLogModule = 1792;
    static constexpr uint32_t kFirstRetryMs = 100;
    static constexpr uint32_t kMaxRetryMs = 5000;
    // How soon a due attempt is looked at again while a socket is in the way.
    static constexpr int kRecheckMs = 10;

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

    // Starts the connection to host and port and remembers them for the
    // reconnects; the socket, or null when it could not be started (a
    // reconnect is then tried later all the same). Any thread.
    CTCPSocket* ConnectTo(const std::string& host, uint16_t port);
    // The lines sent first on every connection made again after a drop.
    void SetGreeting(std::string lines);

    bool IsConnected() const { return m_bConnected.load(); }
    // Connections made again after a drop.
    uint32_t ReconnectCount() const { return m_nReconnects.load(); }

  private:
    // This thread: starts the next attempt when one is due.
    void ReconnectWhenDue();
    // Until the next connection attempt is due.
    int NextWaitMs() override;
    void ScheduleReconnect();

    std::mutex m_targetMutex; // guards the three below
    std::string m_host;
    uint16_t m_port = 0;
    std::string m_greeting;

    // This thread only.
    bool m_bRetryPending = false;
    uint32_t m_nRetryAt = 0;
    uint32_t m_nRetryMs = kFirstRetryMs;
    bool m_bWasConnected = false;

    std::atomic<uint32_t> m_nReconnects{0};
    std::vector<std::string> m_received; // this thread only
    std::vector<std::string> m_running;
    std::atomic<bool> m_bConnected{false};
};

} // namespace QZAPI
