/*
 * Serves a set of bound UDP sockets from one poll loop. A pass reopens failed sockets whose delay
 * is over, builds the poll set under the list lock, waits with the lock released, then reads
 * datagrams in batches and stages them one by one for the readable callback. A failed socket keeps
 * its record and is bound again to the same address and port, while CloseSocket removes both.
 * Callbacks may close sockets, so records are checked again before further use. Locked operations
 * call one another, so the list lock must be recursive.
 */
#include "base/CUDPServerThread.h"

#include <netinet/in.h>

#include <algorithm>
#include <cerrno>

#include "base/SocketErrorText.h"
#include "base/safe_str.h"
#include "platform/socket.h"
#include "platform/tick.h"

namespace QZAPI {
namespace {

// Also the gap between retries, so an address that cannot be bound yet costs at most one attempt
// and one log line per half second.
constexpr uint32_t kReopenDelayMs = 500;
// Bounds one socket's share of a pass under a flood; the rest is read in
// the next pass, which follows at once.
constexpr int kMaxDatagramsPerPass = 4096;

}  // namespace

// Storage for one recvmmsg call: slots large enough for any IPv4 datagram,
// so nothing is ever cut. Only the pages that datagrams touch are ever
// backed by memory; the slots are staggered so that they do not all fall on
// the same cache sets.
struct CUDPServerThread::Batch {
    static constexpr int kSlots = 64;
    static constexpr size_t kSlotSize = 65536;
    // Slot 1 starts 320 bytes further into its page than slot 0, slot 2 640 bytes. All 64 slots
    // reserve 64 * 65856 = 4214784 bytes.
    static constexpr size_t kSlotStride = kSlotSize + 320;

    // Leaves the memory uninitialised; zeroing it would touch all the pages at once.
    Batch() : storage(std::make_unique_for_overwrite<char[]>(kSlots * kSlotStride)) {}

    // Needed before every recvmmsg call, since the kernel overwrites the name length, flags and
    // message length. Entry i of the three arrays and slot i of the storage belong to the same
    // datagram.
    void Prepare() {
        for (int i = 0; i < kSlots; ++i) {
            vectors[i].iov_base = storage.get() + static_cast<size_t>(i) * kSlotStride;
            vectors[i].iov_len = kSlotSize;
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &sources[i];
            messages[i].msg_hdr.msg_namelen = sizeof sources[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
    }

    std::unique_ptr<char[]> storage;
    mmsghdr messages[kSlots];
    iovec vectors[kSlots];
    sockaddr_in sources[kSlots];
};

CUDPServerThread::CUDPServerThread()
    : m_pRecvBuffer(std::make_unique<char[]>(kReceiveBufferSize)) {}

CUDPServerThread::~CUDPServerThread() {
    Stop(-1);
    Join();
    // The subclass is gone by now: free what is left without its callbacks.
    LockSocketList();
    // A record holds its socket by raw pointer, so clearing the records alone would leak the
    // sockets.
    for (auto& record : m_records)
        delete record->socket;
    m_records.clear();
    UnlockSocketList();
}

bool CUDPServerThread::StartServer() { return Start(true); }

void CUDPServerThread::StopServer() {
    Stop(200);
    // The callbacks of these closes run on the calling thread, under the list lock.
    CloseAll();
}

CUDPSocket* CUDPServerThread::CreateSocket() { return new CUDPSocket(); }

void CUDPServerThread::DeleteSocket(CUDPSocket* socket) { delete socket; }

void CUDPServerThread::OnSocketOpened(CUDPSocket* /*socket*/) {}

void CUDPServerThread::OnReadable(CUDPSocket* socket, int byte_count) {
    socket->OnReadable(byte_count);
}

void CUDPServerThread::OnWritable(CUDPSocket* socket) { socket->OnWritable(); }

int CUDPServerThread::GetSocketCount() {
    LockSocketList();
    const int count = static_cast<int>(m_records.size());
    UnlockSocketList();
    return count;
}

// The lock is released before the return, so a caller must hold it around both this call and its
// use of the socket, or another thread may delete the socket in between.
CUDPSocket* CUDPServerThread::GetSocket(int index) {
    LockSocketList();
    CUDPSocket* socket = index >= 0 && static_cast<size_t>(index) < m_records.size()
                             ? m_records[static_cast<size_t>(index)]->socket
                             : nullptr;
    UnlockSocketList();
    return socket;
}

// Compares pointers only, so it may be asked about a socket that has already been deleted. The
// record it returns stays valid only while the list lock is held.
CUDPServerThread::UDPSocket_t* CUDPServerThread::FindRecord(const CUDPSocket* socket) {
    LockSocketList();
    UDPSocket_t* found = nullptr;
    for (auto& record : m_records)
        if (record->socket == socket)
            found = record.get();
    UnlockSocketList();
    return found;
}

CUDPSocket* CUDPServerThread::OpenSocket(const char* address, uint16_t port) {
    CUDPSocket* socket = CreateSocket();
    if (socket == nullptr)
        return nullptr;
    if (!socket->Create() || !socket->Bind(port, address)) {
        // Saved before the cleanup, which may overwrite it, and put back so that the caller can
        // read why the open failed.
        const int code = qzplat::last_socket_error();
        socket->CloseSocket();
        DeleteSocket(socket);
        qzplat::set_last_socket_error(code);
        return nullptr;
    }
    auto record = std::make_unique<UDPSocket_t>();
    record->socket = socket;
    SafeStrCopy(record->address, sizeof record->address, address != nullptr ? address : "");
    uint32_t bound_address = 0;
    // With port 0 the port the system chose is read back into the record, say 40000, so a later
    // reopen binds 40000 again.
    record->port = port;
    socket->GetLocalAddress(bound_address, record->port);
    // Marks the socket as ready to serve: the pass polls only sockets in this state, and StillOpen
    // tests for it.
    socket->SetState(CBaseSocket::kStateConnected);
    socket->SetOwnerThread(this);
    LockSocketList();
    // Both callbacks run before the record is listed, so FindRecord and CloseSocket do not find
    // the socket yet.
    socket->OnConnected();
    OnSocketOpened(socket);
    m_records.push_back(std::move(record));
    ++m_nListGeneration;
    UnlockSocketList();
    m_poll.Wake();
    return socket;
}

void CUDPServerThread::CloseSocket(CUDPSocket* socket) {
    LockSocketList();
    auto found = std::find_if(m_records.begin(), m_records.end(),
                              [&](const auto& record) { return record->socket == socket; });
    if (socket != nullptr && found != m_records.end()) {
        // Erasing first makes a nested close from OnClosed find nothing, so the socket is deleted
        // once. It also frees the record, so only the socket pointer is used from here on.
        m_records.erase(found);
        // The flag tells the pass now serving sockets that records may be gone; the generation
        // tells the same to a pass that is still waiting.
        m_bListChanged = true;
        ++m_nListGeneration;
        m_poll.Wake();
        socket->CloseSocket();
        socket->OnClosed();
        DeleteSocket(socket);
    }
    UnlockSocketList();
}

void CUDPServerThread::CloseAll() {
    LockSocketList();
    while (!m_records.empty())
        CloseSocket(m_records.back()->socket);
    UnlockSocketList();
}

void CUDPServerThread::OnError(CUDPSocket* socket) {
    // Read before any other call can overwrite it; DrainSocket and CheckSocketError store the code
    // just before they call this.
    const int code = qzplat::last_socket_error();
    LockSocketList();
    UDPSocket_t* record = FindRecord(socket);
    // A second report of the same failure neither closes the socket twice nor pushes the retry
    // back. The record and the socket object both stay listed, so the list generation does not
    // change.
    if (record != nullptr && !record->reopen_pending) {
        WriteLog(2, "UDP socket %s:%d failed, error %d, %s; reopening it", record->address,
                 record->port, code, GetWinsockErrorText(code));
        socket->CloseSocket();
        socket->OnClosed();
        record->reopen_pending = true;
        record->reopen_tick = qzplat::tick_now() + kReopenDelayMs;
    }
    UnlockSocketList();
}

void CUDPServerThread::ReopenDueSockets() {
    QZ_ASSERT_HELD(m_listMutex);
    const uint32_t now = qzplat::tick_now();
    for (auto& record : m_records) {
        // A failure at tick 1000 sets the retry to 1500: a pass at 1400 skips the record, one at
        // 1500 tries it, and a failed try moves it to 2000.
        if (!record->reopen_pending || qzplat::tick_before(now, record->reopen_tick))
            continue;
        CUDPSocket* socket = record->socket;
        if (socket->Create() && socket->Bind(record->port, record->address)) {
            record->reopen_pending = false;
            socket->SetState(CBaseSocket::kStateConnected);
            socket->OnConnected();
            OnSocketOpened(socket);
            continue;
        }
        // Gives up the descriptor when Create worked but Bind did not.
        socket->CloseSocket();
        WriteLog(1, "Cann't reopen UDP socket, IP:%s,Port:%d", record->address, record->port);
        record->reopen_tick = now + kReopenDelayMs;
    }
}

void CUDPServerThread::OnDatagram(CUDPSocket* socket, const char* data, int length,
                                  uint32_t address, uint16_t port) {
    // The staged datagram lives in this stack frame, so the socket's pointer to it is withdrawn
    // before the return, unless the callback deleted the socket.
    CBaseSocket::StagedDatagram staged{data, length, address, port, false};
    socket->StageDatagram(&staged);
    OnReadable(socket, length);
    if (!m_bListChanged || FindRecord(socket) != nullptr)
        socket->StageDatagram(nullptr);
}

// True while the record is listed and its socket open; a callback may have
// closed or deleted either.
bool CUDPServerThread::StillOpen(const UDPSocket_t* record, const CUDPSocket* socket) {
    QZ_ASSERT_HELD(m_listMutex);
    // The record is looked up by address before it is read, since a callback may have freed it.
    // Without a list change the search is skipped.
    if (m_bListChanged &&
        std::none_of(m_records.begin(), m_records.end(),
                     [&](const auto& listed) { return listed.get() == record; }))
        return false;
    return record->socket == socket && socket->GetState() == CBaseSocket::kStateConnected;
}

// From the pass.
void CUDPServerThread::DrainSocket(UDPSocket_t& record) {
    QZ_ASSERT_HELD(m_listMutex);
    if (!m_pBatch)
        m_pBatch = std::make_unique<Batch>();
    CUDPSocket* socket = record.socket;
    int handed = 0;
    // Only full batches keep the loop going, so the limit allows 4096 / 64 = 64 of them.
    while (handed < kMaxDatagramsPerPass) {
        m_pBatch->Prepare();
        const int received =
            ::recvmmsg(socket->GetHandle(), m_pBatch->messages, Batch::kSlots, MSG_DONTWAIT, nullptr);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            const int code = qzplat::store_errno_as_socket_error();
            // Would block: drained. A refused report (ICMP) concerns one
            // earlier send, not this socket.
            if (code != 10035 && code != 10061)
                OnError(socket);
            // Datagrams still queued after a refused report keep the socket readable, so the next
            // pass reads them.
            return;
        }
        for (int i = 0; i < received; ++i) {
            const mmsghdr& message = m_pBatch->messages[i];
            if (message.msg_len == 0)
                continue;  // an empty datagram carries nothing
            const sockaddr_in& source = m_pBatch->sources[i];
            // The data points into a slot that the next batch overwrites, so a receiver must copy
            // what it keeps. The address is passed in network byte order, the port in host order.
            OnDatagram(socket, static_cast<const char*>(message.msg_hdr.msg_iov->iov_base),
                       static_cast<int>(message.msg_len), source.sin_addr.s_addr,
                       ntohs(source.sin_port));
            if (!StillOpen(&record, socket))
                return;
        }
        handed += received;
        // A short batch means the queue ran empty, which saves a further call just to learn that.
        if (received < Batch::kSlots)
            return;
    }
}

// POLLERR on a datagram socket: only a pending error other than a refused
// report means the socket itself failed.
void CUDPServerThread::CheckSocketError(UDPSocket_t& record) {
    const int code = record.socket->PendingError();
    if (code != 0 && code != 10061) {
        // OnError takes its code from the last socket error, so the pending one is stored there
        // first.
        qzplat::set_last_socket_error(code);
        OnError(record.socket);
    }
}

// Writability is polled only with output waiting; an idle UDP socket is nearly always writable and
// would end the wait at once.
bool CUDPServerThread::WantsWritable(CUDPSocket* socket) { return socket->HasOutputWaiting(); }

void CUDPServerThread::WakeThread() { m_poll.Wake(); }

void CUDPServerThread::RequestStop() {
    CBaseThread::RequestStop();
    m_poll.Wake();
}

// The wait until the earliest reopen attempt, -1 when none is pending.
int CUDPServerThread::NextReopenWait() const {
    QZ_ASSERT_HELD(m_listMutex);
    const uint32_t now = qzplat::tick_now();
    int wait = -1;
    for (const auto& record : m_records) {
        if (!record->reopen_pending)
            continue;
        // The signed difference holds across the tick wrap: from 0xFFFFFF00 to 0x000000F4 it gives
        // 500. A time already past gives a wait of 0.
        const int32_t ahead = static_cast<int32_t>(record->reopen_tick - now);
        const int until = ahead < 0 ? 0 : ahead;
        if (wait < 0 || until < wait)
            wait = until;
    }
    return wait;
}

// Builds the poll set under the lock, waits without it (other threads open
// and close sockets meanwhile; each change wakes the wait), then serves
// what the wait found unless the list changed in between: readiness is
// level-triggered, so the next pass finds it again.
bool CUDPServerThread::DoUnblockedLoop() {
    LockSocketList();
    // Comes first, so a reopened socket is polled in this same pass and the wait below counts from
    // the new retry times.
    ReopenDueSockets();
    m_poll.Clear();
    m_polled.clear();
    for (auto& record : m_records) {
        if (record->socket->GetState() != CBaseSocket::kStateConnected)
            continue;
        m_poll.Add(record->socket, WantsWritable(record->socket) ? POLLIN | POLLOUT : POLLIN);
        // Kept in step with the poll set, so one index names the same socket in both; sockets
        // waiting to be reopened are in neither.
        m_polled.push_back(record.get());
    }
    int wait = NextReopenWait();
    // The shorter wait wins and a negative one means none: 300 and 50 give 50, -1 and 50 give 50,
    // 300 and -1 give 300.
    const int own = NextOwnWakeMs();
    if (own >= 0 && (wait < 0 || own < wait))
        wait = own;
    const uint64_t generation = m_nListGeneration;
    UnlockSocketList();
    if (!m_poll.Wait(wait))
        return false;
    LockSocketList();
    if (generation != m_nListGeneration) {
        UnlockSocketList();
        return true;
    }
    // Cleared once the generation has matched, so from here on a set flag means that a callback of
    // this pass closed a socket.
    m_bListChanged = false;
    for (size_t index = 0; index < m_polled.size(); ++index) {
        UDPSocket_t* record = m_polled[index];
        auto* socket = static_cast<CUDPSocket*>(m_poll.Socket(index));
        // A callback for an earlier socket may have closed this one.
        if (!StillOpen(record, socket))
            continue;
        if (m_poll.Readable(index)) {
            DrainSocket(*record);
            if (!StillOpen(record, socket))
                continue;
        }
        if (m_poll.Writable(index)) {
            OnWritable(socket);
            if (!StillOpen(record, socket))
                continue;
        }
        // Checked last: if draining already reported the failure, the socket is closed by now and
        // the pass has moved on.
        if (m_poll.Failed(index))
            CheckSocketError(*record);
    }
    UnlockSocketList();
    return true;
}

}  // namespace QZAPI
