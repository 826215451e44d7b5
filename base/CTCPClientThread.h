#pragma once
#include <cstdint>
#include <memory>

#include "base/CBaseThread.h"
#include "base/CPtArray.h"
#include "base/CTCPSocket.h"
#include "base/SocketPollSet.h"
#include "base/log.h"

namespace QZAPI {

// Outgoing TCP connections served by one thread that sleeps in one poll over
// them (woken by new connections, closes and queued output), finishes
// their connects (a refused or failed connect goes to OnError, never to
// OnConnected) and hands readable, writable and failed sockets to the
// virtual operations below, on this thread under the socket list lock. Any
// thread may Connect; closing takes the same lock. Sockets are made and freed
// through CreateSocket and DeleteSocket.
class CTCPClientThread : public CBaseThread, public CQZLogInterface {
  public:
    static constexpr int kReceiveBufferSize = 1048576;

    CTCPClientThread();
    // Stops the thread, then closes every socket left (CloseAll).
    ~CTCPClientThread() override;

    bool DoUnblockedLoop() override;
    // The thread waits in poll: wakes and stops end that wait.
    void WakeThread() override;
    void RequestStop() override;

    virtual CTCPSocket* CreateSocket();
    virtual void DeleteSocket(CTCPSocket* socket);
    virtual void OnConnected(CTCPSocket* socket);
    virtual void OnDisconnected(CTCPSocket* socket);
    virtual void OnConnectionReady(CTCPSocket* socket);
    virtual void OnReadable(CTCPSocket* socket, int byte_count);
    virtual void OnWritable(CTCPSocket* socket);
    virtual void OnError(CTCPSocket* socket);
    // On the thread, before each wait: the longest the pass may wait for
    // its sockets before a subclass has timed work of its own (-1: none).
    virtual int NextWaitMs() { return -1; }

    // Starts a connection; the socket, or null when it could not be started.
    CTCPSocket* Connect(const char* host, uint16_t port);
    // Removes the socket, calls OnDisconnected, closes it, calls its OnClosed
    // and deletes it; nothing for a socket not in the list.
    void CloseSocket(CTCPSocket* socket);
    bool Disconnect(CTCPSocket* socket);
    void CloseAll();

    bool LockSocketList() { return m_sockets.Lock(); }
    void UnlockSocketList() { m_sockets.Unlock(); }
    // Null out of range; hold the list lock while using the socket.
    CTCPSocket* GetSocket(int index);
    int GetSocketCount() { return m_sockets.GetCount(); }
    bool HasSocket(const CTCPSocket* socket);

  protected:
    char* ReceiveBuffer() { return m_pRecvBuffer.get(); }
    int ReceiveBufferSize() const { return m_nRecvBufferSize; }

  private:
    void ServeSocket(size_t index);
    void FinishConnect(CTCPSocket* socket, bool writable);

    CPtArray m_sockets{true};
    std::unique_ptr<char[]> m_pRecvBuffer;
    int m_nRecvBufferSize = kReceiveBufferSize;

    SocketPollSet m_poll;
    bool m_bSocketsChanged = false;  // a socket left during this pass
    uint64_t m_nSocketsGeneration = 0;  // under the list lock: counts adds and closes
};

}  // namespace QZAPI
