#include "telephony/CQZServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "base/bind_probe.h"
#include "base/config.h"
#include "platform/priority.h"
#include "platform/random.h"
#include "telephony/CQZBoard.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZDSPInterface.h"
#include "telephony/CQZEventLineWriter.h"
#include "telephony/CQZNetCmdServerInterface.h"
#include "telephony/QZNetCmdServerAddress.h"
#include "telephony/QZTreeTable.h"
#include "telephony/qz_switch_rtp_packet.h"

namespace QZAPI {

namespace {

std::atomic<CQZServer*> g_server{nullptr};
constexpr int32_t kThreadStopWaitMs = 1000;

} // namespace

CQZServer* GetServer() { return g_server.load(); }

CQZServer::CQZServer() {
    g_server.store(this);
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
    qzplat::random_seed(static_cast<uint32_t>(time(nullptr)) + address);
}

CQZServer::~CQZServer() {
    // The loop drains this object's queue: end it before the members go.
    CBaseThread::Stop(-1);
    Join();
    FreeQueuedPackets();
    if (!m_Boards.empty()) {
        DestroyBoards();
    }
    DestroyConferenceRooms();
    CQZServer* self = this;
    g_server.compare_exchange_strong(self, nullptr);
}

// A posted packet record belongs to the queue until handled; those the ended
// loop never reached would be lost otherwise.
void CQZServer::FreeQueuedPackets() {
    TQZEvent event;
    while (m_pEventQueue && m_pEventQueue->Pop(&event, qzplat::kWaitForever)) {
        if (event.code == QZ_EVENT_SWITCH_RTP_PACKET) {
            delete static_cast<qz_switch_rtp_packet*>(event.data);
        }
    }
}

bool CQZServer::DoUnblockedLoop() {
    ProcessEvents();
    WaitForWork(qzplat::kWaitForever);
    return true;
}

bool CQZServer::Init() {
    RaiseProcessPriority();
    bool result = true;
    if (IsNetCmdServerEnabled()) {
        // The environment talks to the engine only through this server: without
        // it listening on its own address the start must not go on.
        const QZNetCmdServerAddress where = GetNetCmdServerAddress();
        CQZNetCmdServerInterface* cmdServer = GetNetCmdServerInterface();
        if (cmdServer == nullptr ||
            !cmdServer->StartNetCmdServer(where.address.c_str(), where.port, where.transport)) {
            QZAPI::WriteLog(QZ_LOG_ERROR, "Cannot start the command server on %s:%d.",
                            where.address.c_str(), where.port);
            const std::string cause =
                ProbeBind(BindKind::Tcp, "command port", where.address.c_str(), where.port);
            NoteStartFailure(cause.empty() ? "the command server did not start on " +
                                                 where.address + ":" + std::to_string(where.port)
                                           : cause);
            result = false;
        }
    }
    if (!BuildBoards()) {
        result = false;
    }
    NumberSpansAndChannels();
    CreateConfiguredRooms();
    return result;
}

void CQZServer::RaiseProcessPriority() {
    if (GetConfigInt("qzsrv.set.process.priority", 1) == 0) {
        return;
    }
    if (SetProcessPriority(QZ_PROCESS_PRIORITY_REALTIME)) {
        return;
    }
    QZAPI::WriteLog(QZ_LOG_ERROR,
                    "Failed to set current process as REALTIME_PRIORITY_CLASS, error code is %d. "
                    "Trying to set it as HIGH_PRIORITY_CLASS.",
                    errno);
    if (!SetProcessPriority(QZ_PROCESS_PRIORITY_HIGH)) {
        QZAPI::WriteLog(QZ_LOG_ERROR,
                        "Cannot set process priority to HIGH_PRIORITY_CLASS, error code is %d.",
                        errno);
    }
}

bool CQZServer::SetProcessPriority(int32_t priorityClass) {
    qzplat::ProcessPriority priority = qzplat::ProcessPriority::Normal;
    if (priorityClass == QZ_PROCESS_PRIORITY_REALTIME) {
        priority = qzplat::ProcessPriority::RealTime;
    } else if (priorityClass == QZ_PROCESS_PRIORITY_HIGH) {
        priority = qzplat::ProcessPriority::High;
    }
    const int error = qzplat::set_process_priority(priority);
    errno = error;
    return error == 0;
}

bool CQZServer::Start() {
    const bool started = CBaseThread::Start(true);
    if (!EveryChild(m_Boards, [](CQZBoard* board) { return board->Start(); })) {
        return false;
    }
    return started;
}

bool CQZServer::Stop() {
    // The server thread goes first, and is known to be out of its loop
    // before any board stops: its event pump works on the calls, their
    // timers and their DSPs, which stopping the boards closes and frees.
    const bool stopped = CBaseThread::Stop(kThreadStopWaitMs);
    if (!stopped && IsActive()) {
        QZAPI::WriteLog(QZ_LOG_WARNING,
                        "The server thread did not end within %d ms; waiting for it.",
                        kThreadStopWaitMs);
    }
    Join();
    for (CQZBoard* board : m_Boards) {
        board->Stop();
    }
    return stopped;
}

bool CQZServer::Uninit() {
    // The command server's thread reads the tree (channel counts, commands
    // on channels): it is stopped and joined before the tree goes.
    if (IsNetCmdServerEnabled()) {
        if (CQZNetCmdServerInterface* cmdServer = GetNetCmdServerInterface()) {
            cmdServer->StopNetCmdServer();
        }
    }
    DestroyConferenceRooms();
    DestroyBoards();
    return true;
}

void CQZServer::OnEvent(const TQZEvent& event) {
    if (event.code == QZ_EVENT_CALL_MEDIA_REPORTS) {
        if (CQZChannel* channel = GetChannel(event.id)) channel->OnCallMediaReports();
        return;
    }
    if (event.code != QZ_EVENT_SWITCH_RTP_PACKET || event.data == nullptr) {
        return;
    }
    std::unique_ptr<qz_switch_rtp_packet> packet(static_cast<qz_switch_rtp_packet*>(event.data));
    CQZChannel* channel = GetChannel(event.id);
    if (channel == nullptr) {
        return;
    }
    // The length comes from the network side: never past the record.
    const int32_t length = std::clamp(packet->length, 0, qz_switch_rtp_packet::kMaxData);
    packet->sourceAddress[qz_switch_rtp_packet::kMaxAddress - 1] = '\0';
    channel->OnRelayedRTPPacket(packet->data, length, packet->sourceAddress, packet->sourcePort);
}

void CQZServer::OnDXAudioStatus(int32_t channel, int32_t status, const char* file) {
    if (CQZEventLineWriter* writer = GetActiveEventLineWriter()) {
        writer->SendEvent_DXAudioStatus(channel, status, file != nullptr ? file : "");
    }
}

} // namespace QZAPI
