#pragma once
#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "base/log.h"

namespace QZAPI {

class CBaseThread;

// One non-blocking IPv4 socket: thin wrappers over the system calls with the
// framework's results (-1 or false for failure, the reason in
// qzplat::last_socket_error() as a WinSock number). The object owns its
// descriptor and closes it at the latest in its destructor. Used by one
// thread at a time: the socket thread that owns it, or its owner under that
// thread's list lock.
class CBaseSocket : public CQZLogInterface {
  public:
    enum State {
        kStateNew = 0,
        kStateCreated = 1,
        kStateListening = 2,
        kStateConnecting = 3,
        kStateConnected = 4,  // also accepted, or bound for UDP
        kStateClosed = 5,
    };

    CBaseSocket() = default;
    virtual ~CBaseSocket();
    CBaseSocket(const CBaseSocket&) = delete;
    CBaseSocket& operator=(const CBaseSocket&) = delete;

    virtual bool Create() { return true; }
    virtual bool Close() { return CloseSocket(); }
    // Notices, empty here; the owning thread calls them.
    virtual void OnConnected() {}
    virtual void OnReadable(int /*byte_count*/) {}
    virtual void OnWritable() {}
    virtual void OnError() {}
    virtual void OnClosed() {}

    // True while bytes wait to be sent: only then does the owning thread
    // ask the system whether the socket can take more (OnWritable).
    virtual bool HasOutputWaiting() { return false; }
    // Called by whoever queued output, on any thread: wakes the owning
    // thread so the bytes leave now.
    void NotifyOutputQueued();
    // Set by the socket thread that serves this socket (null: none).
    void SetOwnerThread(CBaseThread* thread) { m_pOwnerThread.store(thread, std::memory_order_release); }

    // Creates the descriptor (close-on-exec); protocol "tcp", "udp" or "".
    // Returns the descriptor, -1 on failure (logged).
    int OpenHandle(int family, int type, const char* protocol);
    // True also when no descriptor was open; state 5.
    bool CloseSocket();
    bool SetBlocking(bool blocking);
    // Empty or null address: all interfaces. Anything but dotted decimal fails
    // with 10022 before any bind.
    bool Bind(uint16_t port, const char* address);
    bool Listen(int backlog);
    // Accepts one pending connection into client (non-blocking, close-on-exec).
    bool Accept(CBaseSocket& client);
    // Starts a connection to a dotted address or a host name (its first IPv4
    // address); a non-blocking socket learns the outcome from its thread.
    bool Connect(const char* host, uint16_t port);

    int Receive(void* buffer, int size);
    // Never raises SIGPIPE.
    int Send(const void* data, int length);
    int ReceiveFromAddr(void* buffer, int size, uint32_t& address, uint16_t& port);
    int ReceiveFromText(void* buffer, int size, char* text, int text_size, uint16_t& port);
    int SendToAddr(const void* data, int length, uint32_t address, uint16_t port);
    // Null host: the broadcast address 255.255.255.255.
    int SendToHost(const void* data, int length, uint16_t port, const char* host);

    bool GetPeerAddress(uint32_t& address, uint16_t& port) const;
    bool GetLocalAddress(uint32_t& address, uint16_t& port) const;
    bool GetPeerAddressText(char* text, int text_size, uint16_t& port) const;
    bool GetLocalAddressText(char* text, int text_size, uint16_t& port) const;

    bool SetOption(int level, int name, const void* value, socklen_t length);
    bool GetOption(int level, int name, void* value, socklen_t* length) const;
    bool SetBroadcast(bool on);
    bool IsBroadcast() const;
    // One zero-wait readiness test of this socket alone.
    bool IsReadable() const;
    bool IsWritable() const;

    // Bytes waiting to be read (TCP) or the size of the next datagram (UDP);
    // -1 on failure.
    int PendingBytes() const;
    // The socket's pending error (SO_ERROR) as a WinSock number, 0 for none.
    int PendingError() const;

    int GetHandle() const { return m_hSocket; }
    int GetState() const { return m_nState; }
    void SetState(int state) { m_nState = state; }
    int GetSocketType() const { return m_nSocketType; }
    const char* GetProtocolName() const { return m_szProtocol; }
    bool IsBlocking() const { return m_bBlocking; }

    // A datagram already taken from the kernel by the owning thread; while
    // one is staged, Receive and ReceiveFrom* hand it out (once) instead of
    // reading the descriptor, so owners see datagrams in arrival order.
    struct StagedDatagram {
        const char* data;
        int length;
        uint32_t address;
        uint16_t port;
        bool taken;
    };
    void StageDatagram(StagedDatagram* datagram) { m_pStaged = datagram; }

  private:
    int TakeStaged(void* buffer, int size, uint32_t* address, uint16_t* port);

    int m_hSocket = -1;
    int m_nState = kStateNew;
    int m_nSocketType = 0;
    char m_szProtocol[256] = {};
    bool m_bBlocking = false;
    StagedDatagram* m_pStaged = nullptr;
    std::atomic<CBaseThread*> m_pOwnerThread{nullptr};
};

}  // namespace QZAPI
