#pragma once
#include <cstdint>
#include <memory>

#include "base/CBaseThread.h"
#include "base/CPtArray.h"
#include "base/CTCPSocket.h"
#include "base/SocketPollSet.h"
#include "base/log.h"

namespace QZAPI {

// A listening TCP socket and its accepted clients, served by one thread that
// sleeps in one poll over them and hands readable, writable and failed clients to the virtual
// operations below (on this thread, under the client list lock). Other
// threads add or close clients only through the locked operations. The
// thread owns the listening socket; the clients are made and freed through
// CreateClientSocket and DeleteClientSocket.
class CTCPServerThread : public CBaseThread, public CQZLogInterface {
  public:
    static constexpr int kDefaultClientLimit = 200;
    static constexpr int kReceiveBufferSize = 1048576;

    CTCPServerThread();
    // Stops the thread, then frees the listening socket and any client left.
    ~CTCPServerThread() override;

    bool DoUnblockedLoop() override;
    // The thread waits in poll: wakes and stops end that wait.
    void WakeThread() override;
    void RequestStop() override;

    // Takes the pending connections; past the client limit each is closed at
    // once without any callback.
    virtual void Accept();
    // Re-listens at the same address and port after 500 ms; when that fails
    // closes everything and stops the thread.
    virtual void OnListenError();
    // Closes the listening socket and every client (with their callbacks).
    virtual void CloseAll();
    virtual CTCPSocket* CreateClientSocket();
    virtual void DeleteClientSocket(CTCPSocket* socket);
    virtual void OnClientConnected(CTCPSocket* socket);
    virtual void OnClientDisconnected(CTCPSocket* socket);
    virtual void OnClientReady(CTCPSocket* socket);
    virtual void OnClientReadable(CTCPSocket* socket, int byte_count);
    virtual void OnClientWritable(CTCPSocket* socket);
    virtual void OnClientError(CTCPSocket* socket);
    // What a pass polls this client for: input (POLLIN) here; an owner with
    // output waiting for the client adds POLLOUT (as does the client's own
    // HasOutputWaiting), so the pass sends as soon as the socket can take
    // more. Whoever queues output wakes the thread (NotifyOutputQueued).
    virtual short ClientWaitEvents(CTCPSocket* /*socket*/) { return POLLIN; }

    // Binds and listens (SO_REUSEADDR, a backlog of 128 so a burst of
    // clients is not left waiting for SYN retries). Empty or null address: all
    // interfaces; port 0 picks a free port, read back with GetListenPort.
    bool Listen(const char* address, uint16_t port);
    void CloseListenSocket();
    // Removes the client, calls OnClientDisconnected, closes it, calls its
    // OnClosed and deletes it; nothing for a socket not in the list.
    void CloseClient(CTCPSocket* socket);

    bool LockClientList() { return m_clients.Lock(); }
    void UnlockClientList() { m_clients.Unlock(); }
    // Null out of range; hold the list lock while using the client.
    CTCPSocket* GetClient(int index);
    int GetClientCount() { return m_clients.GetCount(); }
    bool HasClient(const CTCPSocket* socket);

    void SetClientLimit(int limit) { m_nClientLimit = limit; }
    int GetClientLimit() const { return m_nClientLimit; }
    const char* GetListenAddress() const { return m_szListenAddress; }
    uint16_t GetListenPort() const { return m_nListenPort; }
    CTCPSocket* GetListenSocket() { return m_pListenSocket.get(); }

  protected:
    char* ReceiveBuffer() { return m_pRecvBuffer.get(); }
    int ReceiveBufferSize() const { return m_nRecvBufferSize; }

  private:
    bool ListenUnderLock(const char* address, uint16_t port);
    void ServeClient(size_t index);
    void FreeClientsQuietly();

    std::unique_ptr<CTCPSocket> m_pListenSocket;
    CPtArray m_clients{true};
    int m_nClientLimit = kDefaultClientLimit;
    char m_szListenAddress[256] = {};
    uint16_t m_nListenPort = 0;
    std::unique_ptr<char[]> m_pRecvBuffer;
    int m_nRecvBufferSize = kReceiveBufferSize;

    SocketPollSet m_poll;
    bool m_bClientsChanged = false;  // a client left during this pass
    uint64_t m_nClientsGeneration = 0;  // under the list lock: counts closes
};

}  // namespace QZAPI
