#pragma once
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/CBaseThread.h"
#include "base/CMutex.h"
#include "base/CUDPSocket.h"
#include "base/SocketPollSet.h"
#include "base/log.h"

namespace QZAPI {

// Bound UDP sockets served by one thread, which sleeps in one poll until a
// socket has input, output waits and the socket can take it, a reopen is
// due, or another thread changes the list. Each pass reads every datagram
// waiting on a readable socket (in batches, until the socket would block)
// and hands each one to OnDatagram in arrival order; empty datagrams are
// dropped. A socket that fails for real is closed and reopened in place, at
// the same address and port, 500 ms later: the socket object and its record
// stay, so owners may keep pointers to them. Callbacks run on this thread
// under the socket list lock; other threads open and close sockets through
// the locked operations. Sockets are made and freed through CreateSocket and
// DeleteSocket.
class CUDPServerThread : public CBaseThread, public CQZLogInterface {
  public:
    static constexpr int kReceiveBufferSize = 1048576;

    struct UDPSocket_t {
        CUDPSocket* socket = nullptr;
        char address[256] = {};
        uint16_t port = 0;
        bool reopen_pending = false;
        uint32_t reopen_tick = 0;  // when the next reopen attempt is due
    };

    CUDPServerThread();
    // Stops the thread, then frees the sockets left.
    ~CUDPServerThread() override;

    bool DoUnblockedLoop() override;
    // The thread waits in poll: wakes and stops end that wait.
    void WakeThread() override;
    void RequestStop() override;

    virtual bool StartServer();
    // Stop(200), then CloseAll.
    virtual void StopServer();
    virtual CUDPSocket* CreateSocket();
    virtual void DeleteSocket(CUDPSocket* socket);
    virtual void OnSocketOpened(CUDPSocket* socket);
    // One datagram: the base stages it on the socket, so the socket's next
    // Receive or ReceiveFrom* call returns it, and calls OnReadable with its
    // length. Owners that take the bytes directly override this.
    virtual void OnDatagram(CUDPSocket* socket, const char* data, int length, uint32_t address,
                            uint16_t port);
    virtual void OnReadable(CUDPSocket* socket, int byte_count);
    virtual void OnWritable(CUDPSocket* socket);
    // True while output waits for the socket: only then is it polled for
    // writability (and OnWritable called). The socket's own answer here.
    virtual bool WantsWritable(CUDPSocket* socket);
    // A real error: close now, reopen in place after 500 ms.
    virtual void OnError(CUDPSocket* socket);

    // Creates and binds a socket (empty or null address: all interfaces; port
    // 0 picks a free port, kept in the record); null on failure.
    CUDPSocket* OpenSocket(const char* address, uint16_t port);
    // Removes the record, closes the socket, calls its OnClosed, deletes it.
    void CloseSocket(CUDPSocket* socket);
    // CloseSocket of every socket, from the last to the first.
    void CloseAll();

    bool LockSocketList() { return m_listMutex.Lock(); }
    void UnlockSocketList() { m_listMutex.Unlock(); }
    int GetSocketCount();
    // Null out of range; hold the list lock while using the socket.
    CUDPSocket* GetSocket(int index);
    UDPSocket_t* FindRecord(const CUDPSocket* socket);

  protected:
    char* ReceiveBuffer() { return m_pRecvBuffer.get(); }
    int ReceiveBufferSize() const { return m_nRecvBufferSize; }

    // How long a subclass lets the thread wait at most before its next
    // pass (its own periodic work); -1 for no limit. Called with the socket
    // list locked.
    virtual int NextOwnWakeMs() { return -1; }

  private:
    struct Batch;

    void DrainSocket(UDPSocket_t& record);
    void CheckSocketError(UDPSocket_t& record);
    void ReopenDueSockets();
    bool StillOpen(const UDPSocket_t* record, const CUDPSocket* socket);
    int NextReopenWait() const;

    CMutex m_listMutex;
    std::vector<std::unique_ptr<UDPSocket_t>> m_records;
    std::unique_ptr<char[]> m_pRecvBuffer;
    int m_nRecvBufferSize = kReceiveBufferSize;

    std::unique_ptr<Batch> m_pBatch;
    SocketPollSet m_poll;
    std::vector<UDPSocket_t*> m_polled;  // records of the poll entries
    bool m_bListChanged = false;         // a record left during this pass
    uint64_t m_nListGeneration = 0;      // under the list lock: counts opens and closes
};

}  // namespace QZAPI
