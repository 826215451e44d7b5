/*
 * Keeps a command connection alive and runs what arrives on it. Socket reads fill m_received, and
 * a later DoUnblockedLoop pass hands those lines to handleClientCmd, then drains the environment's
 * events. A drop sets a retry time, which NextWaitMs turns into a wait and ReconnectWhenDue acts
 * on. Target and greeting are shared with other threads under m_targetMutex; the retry fields have
 * no lock and belong to this thread.
 */
#include "api/CQZNetTCPClientThread.h"

#include <algorithm>

#include "api/QZNetCmdClientI.h"
#include "api/handleClientCmd.h"
#include "api/netcmd_mask.h"
#include "platform/tick.h"

namespace QZAPI {

// Each pass drains the environment's event queue: a post wakes the thread.
CQZNetTCPClientThread::CQZNetTCPClientThread() { SetEventDrainThread(this); }

CQZNetTCPClientThread::~CQZNetTCPClientThread() {
    ClearEventDrainThread(this);
    // Done here and not left to the base destructor, where virtual calls no longer reach this
    // class's overrides. The thread has ended before CloseAll touches its sockets.
    Stop(-1);
    Join();
    CloseAll();
}

CTCPSocket* CQZNetTCPClientThread::CreateSocket() { return new CQZNetTCPClientSideSocket(*this); }

void CQZNetTCPClientThread::DeleteSocket(CTCPSocket* socket) { delete socket; }

void CQZNetTCPClientThread::OnConnected(CTCPSocket* socket) {
    m_bConnected.store(true);
    WriteLogModule(kLogModule, QZ_LOG_INFO, "Connected");
    m_nRetryMs = kFirstRetryMs;
    // The first connection skips this branch, so three connections in a row leave a count of 2.
    if (m_bWasConnected) {
        std::string greeting;
        {
            // Copied out so that the lock is not held while the line is queued.
            std::lock_guard<std::mutex> lock(m_targetMutex);
            greeting = m_greeting;
        }
        if (!greeting.empty())
            static_cast<CQZNetTCPClientSideSocket*>(socket)->QueueCommandLine(greeting);
        m_nReconnects.fetch_add(1);
    }
    m_bWasConnected = true;
}

void CQZNetTCPClientThread::OnDisconnected(CTCPSocket* /*socket*/) {
    m_bConnected.store(false);
    WriteLogModule(kLogModule, QZ_LOG_INFO, "Disconnected");
    ScheduleReconnect();
}

CTCPSocket* CQZNetTCPClientThread::ConnectTo(const std::string& host, uint16_t port) {
    {
        // Host and port change under one lock, so a reconnect cannot pair the host of one call
        // with the port of another.
        std::lock_guard<std::mutex> lock(m_targetMutex);
        m_host = host;
        m_port = port;
    }
    CTCPSocket* socket = Connect(host.c_str(), port);
    return socket;
}

void CQZNetTCPClientThread::SetGreeting(std::string lines) {
    std::lock_guard<std::mutex> lock(m_targetMutex);
    m_greeting = std::move(lines);
}

// A connection ended (or could not be made): the next attempt waits the
// current back-off, which doubles up to its maximum.
void CQZNetTCPClientThread::ScheduleReconnect() {
    if (IsStopRequested())
        return;
    m_bRetryPending = true;
    // The delay is used before it is doubled: failures in a row wait 100, 200, 400, 800, 1600,
    // 3200 and then 5000 ms.
    m_nRetryAt = qzplat::tick_now() + m_nRetryMs;
    m_nRetryMs = std::min(m_nRetryMs * 2, kMaxRetryMs);
}

int CQZNetTCPClientThread::NextWaitMs() {
    if (!m_bRetryPending)
        return -1;
    // The signed difference survives a wrap of the tick counter: a retry at 50 seen from
    // 4294967246 is 100 ms ahead.
    const int32_t ahead = static_cast<int32_t>(m_nRetryAt - qzplat::tick_now());
    // Due already but a socket is still there: look again shortly.
    return ahead > 0 ? ahead : kRecheckMs;
}

void CQZNetTCPClientThread::ReconnectWhenDue() {
    if (!m_bRetryPending || qzplat::tick_before(qzplat::tick_now(), m_nRetryAt))
        return;
    // The retry stays pending on this path, so a later pass tries again.
    if (GetSocketCount() > 0)
        return; // a connection is being made or still closing
    // Cleared before the attempt, because ScheduleReconnect sets it again on failure and a later
    // clear would lose that.
    m_bRetryPending = false;
    std::string host;
    uint16_t port = 0;
    {
        std::lock_guard<std::mutex> lock(m_targetMutex);
        host = m_host;
        port = m_port;
    }
    if (host.empty())
        return;
    WriteLogModule(kLogModule, QZ_LOG_WARNING, "Command connection lost: connecting again to %s:%d",
                   host.c_str(), port);
    if (Connect(host.c_str(), port) == nullptr)
        ScheduleReconnect();
}

void CQZNetTCPClientThread::ReceiveFrom(CQZNetTCPClientSideSocket& socket, int byte_count) {
    char peer[64] = {};
    uint16_t port = 0;
    socket.GetPeerAddressText(peer, sizeof peer, port);
    auto onLine = [&](std::string_view line) {
        // The masked copy is for the log; the queued line keeps its full text.
        const std::string masked = MaskSecrets(line);
        WriteLogModule(kLogModule, QZ_LOG_INFO,
                       "NetTCPClientSideSocket - get tcp message[%s] from %s:%d", masked.c_str(),
                       peer, port);
        // Stored as a string of its own, since the view's bytes do not outlast the reading.
        m_received.emplace_back(line);
    };
    auto onDrop = [&](NetCmdLineCutter::Drop reason) {
        WriteLogModule(kLogModule, QZ_LOG_WARNING,
                       reason == NetCmdLineCutter::Drop::TooLong
                           ? "over-long event line from %s:%d dropped"
                           : "event line with a NUL byte from %s:%d dropped",
                       peer, port);
    };
    int remaining = byte_count;
    while (remaining > 0) {
        const int wanted = std::min(remaining, ReceiveBufferSize());
        const int received = socket.Receive(ReceiveBuffer(), wanted);
        if (received < 1)
            return;
        if (received < wanted)
            WriteLogModule(kLogModule, QZ_LOG_INFO, "tcp read:%d < data ready:%d", received,
                           wanted);
        // The cutter lives in the socket, so its state carries over from one chunk or call to the
        // next.
        socket.Cutter().Feed(std::string_view(ReceiveBuffer(), static_cast<size_t>(received)),
                             onLine, onDrop);
        remaining -= received;
    }
}

bool CQZNetTCPClientThread::DoUnblockedLoop() {
    if (!m_received.empty()) {
        // The swap leaves m_received empty for new lines, so nothing is added to the vector while
        // it is being walked.
        m_running.swap(m_received);
        for (const std::string& line : m_running)
            handleClientCmd(line);
        m_running.clear();
    }
    if (QZNetCmdClientI* environment = GetGlobalEventInterface())
        environment->ProcessEvents();
    ReconnectWhenDue();
    return CTCPClientThread::DoUnblockedLoop();
}

void CQZNetTCPClientThread::SendCmdLine(std::string_view line) {
    // The lock is held for the whole walk, so the count and the sockets stay valid. A line refused
    // by one socket does not keep it from the others.
    LockSocketList();
    const int count = GetSocketCount();
    for (int i = 0; i < count; ++i) {
        auto* socket = static_cast<CQZNetTCPClientSideSocket*>(GetSocket(i));
        if (!socket->QueueCommandLine(line))
            WriteLogModule(kLogModule, QZ_LOG_ERROR, "Command line dropped: %zu bytes wait already",
                           CQZNetTCPClientSideSocket::kMaxWaitingOutput);
    }
    UnlockSocketList();
}

} // namespace QZAPI
