#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/CQZNetTCPServerSideSocket.h"
#include "base/CTCPServerThread.h"

namespace QZAPI {

// The engine's command server: accepts local clients of this user on
// 127.0.0.1 (at most 200), cuts each client's input into lines and runs each
// command on this thread (handleServerCmd), one at a time in the order the
// lines arrived, outside the client list lock; event lines from any thread
// are queued on the clients whose channel range holds the line's channel and
// sent by this thread. Started and stopped through StartNetCmdServer and
// StopNetCmdServer.
class CQZNetTCPServerThread : public CTCPServerThread {
  public:
    static constexpr int kLogModule = 1792;

    CQZNetTCPServerThread();
    ~CQZNetTCPServerThread() override;

    bool DoUnblockedLoop() override;
    CTCPSocket* CreateClientSocket() override;
    void DeleteClientSocket(CTCPSocket* socket) override;
    void OnClientConnected(CTCPSocket* socket) override;
    void OnClientDisconnected(CTCPSocket* socket) override;
    short ClientWaitEvents(CTCPSocket* socket) override;

    // Reads what the client sent (called by the socket, on this thread) and
    // queues its finished lines.
    void ReceiveFrom(CQZNetTCPServerSideSocket& client, int byte_count);

    // Queues the line on every client whose range holds the channel; wakes
    // this thread after the client list lock is let go, or at the end of
    // the wake hold in force.
    void SendEventToClients(int32_t channel, std::string_view line);
    // While holds are in force, event lines do not wake this thread; the
    // last release wakes it once if lines came meanwhile (any thread).
    void HoldWakes();
    void ReleaseWakes();
    // Queues the line on the client with the id only; false when it is gone.
    bool SendToClient(int32_t client, std::string_view line);
    // Sets the range of the client with the id; false when it is gone.
    bool SetClientChannelRange(int32_t client, int32_t first, int32_t last);

  private:
    struct ReceivedLine {
        int32_t client;
        std::string text;
    };

    void RunReceivedLines();
    // Runs the action on the client with the id under the client list lock.
    template <typename Action> bool WithClient(int32_t client, Action action);
    void CloseOverflowedClients();
    void WakeForOutput();

    std::vector<ReceivedLine> m_received; // this thread only
    std::vector<ReceivedLine> m_running;
    std::atomic<bool> m_bOverflow{false};
    int32_t m_nLastClientId = 0;
    std::mutex m_wakeMutex; // a leaf
    int m_nWakeHolds = 0;
    bool m_bWakeOwed = false;
};

} // namespace QZAPI
