#include "api/CQZNetTCPClientThread.h"

#include <algorithm>

#include "api/QZNetCmdClientI.h"
#include "api/handleClientCmd.h"
#include "api/netcmd_mask.h"

namespace QZAPI {

// Each pass drains the environment's event queue: a post wakes the thread.
CQZNetTCPClientThread::CQZNetTCPClientThread() { SetEventDrainThread(this); }

CQZNetTCPClientThread::~CQZNetTCPClientThread() {
    ClearEventDrainThread(this);
    Stop(-1);
    Join();
    CloseAll();
}

CTCPSocket* CQZNetTCPClientThread::CreateSocket() { return new CQZNetTCPClientSideSocket(*this); }

void CQZNetTCPClientThread::DeleteSocket(CTCPSocket* socket) { delete socket; }

void CQZNetTCPClientThread::OnConnected(CTCPSocket* /*socket*/) {
    m_bConnected.store(true);
    WriteLogModule(kLogModule, QZ_LOG_INFO, "Connected");
}

void CQZNetTCPClientThread::OnDisconnected(CTCPSocket* /*socket*/) {
    m_bConnected.store(false);
    WriteLogModule(kLogModule, QZ_LOG_INFO, "Disconnected");
}

void CQZNetTCPClientThread::ReceiveFrom(CQZNetTCPClientSideSocket& socket, int byte_count) {
    char peer[64] = {};
    uint16_t port = 0;
    socket.GetPeerAddressText(peer, sizeof peer, port);
    auto onLine = [&](std::string_view line) {
        const std::string masked = MaskSecrets(line);
        WriteLogModule(kLogModule, QZ_LOG_INFO,
                       "NetTCPClientSideSocket - get tcp message[%s] from %s:%d", masked.c_str(),
                       peer, port);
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
        socket.Cutter().Feed(std::string_view(ReceiveBuffer(), static_cast<size_t>(received)),
                             onLine, onDrop);
        remaining -= received;
    }
}

bool CQZNetTCPClientThread::DoUnblockedLoop() {
    if (!m_received.empty()) {
        m_running.swap(m_received);
        for (const std::string& line : m_running)
            handleClientCmd(line);
        m_running.clear();
    }
    if (QZNetCmdClientI* environment = GetGlobalEventInterface())
        environment->ProcessEvents();
    return CTCPClientThread::DoUnblockedLoop();
}

void CQZNetTCPClientThread::SendCmdLine(std::string_view line) {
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
