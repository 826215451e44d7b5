// The process's one command server and the functions that reach it.
#include <cstring>
#include <memory>
#include <shared_mutex>

#include "api/CQZNetTCPServerThread.h"
#include "api/NetCmdServerRegistration.h"
#include "api/QZModuleGlobals.h"
#include "api/SharedThreadSlot.h"
#include "api/netcmd_transport.h"
#include "base/log.h"

namespace QZAPI {
namespace {

constexpr int kLogModule = CQZNetTCPServerThread::kLogModule;
constexpr int32_t kStopWaitMs = 200;
constexpr const char* kLoopback = "127.0.0.1";

// Made on first use, which C++ keeps to one thread. Start and stop lock its mutex exclusively, the
// other users share it.
SharedThreadSlot<CQZNetTCPServerThread>& Slot() {
    static SharedThreadSlot<CQZNetTCPServerThread> slot;
    return slot;
}

} // namespace

bool StartNetCmdServer(const char* address, uint16_t port, int32_t transport) {
    // Called for its effect only, and before the slot's mutex is taken, so it doesn't run under
    // that lock.
    QZModuleGlobals::Get();
    auto& slot = Slot();
    std::unique_lock<std::shared_mutex> lock(slot.mutex);
    // A second start fails and leaves the running server as it is.
    if (slot.thread)
        return false;
    if (transport != 0 || address == nullptr || std::strcmp(address, kLoopback) != 0) {
        WriteLogModule(kLogModule, QZ_LOG_ERROR,
                       "The command server serves TCP on %s only; %s (transport %d) refused",
                       kLoopback, address != nullptr ? address : "", transport);
        return false;
    }
    // The server stays local until it listens and runs. If either step fails it is destroyed here,
    // and the slot stays empty.
    auto server = std::make_unique<CQZNetTCPServerThread>();
    if (!server->Listen(kLoopback, port) || !server->Start(true))
        return false;
    WriteLogModule(kLogModule, QZ_LOG_INFO, "Command server listens on %s:%d", kLoopback,
                   server->GetListenPort());
    slot.thread = std::move(server);
    return true;
}

bool StopNetCmdServer() {
    auto& slot = Slot();
    std::unique_ptr<CQZNetTCPServerThread> server;
    {
        // Waits for calls in progress, then empties the slot. The lock ends with this block, so a
        // server thread that needs it can still finish while Stop waits.
        std::unique_lock<std::shared_mutex> lock(slot.mutex);
        server = std::move(slot.thread);
    }
    // Deleting the thread waits for its end, then closes every client.
    if (server) {
        server->CloseListenSocket();
        server->Stop(kStopWaitMs);
    }
    // Also true when no server was running.
    return true;
}

uint16_t GetNetCmdServerPort() {
    auto& slot = Slot();
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    return slot.thread ? slot.thread->GetListenPort() : 0;
}

void SendEventToClients(int32_t channel, std::string_view line) {
    auto& slot = Slot();
    // The shared lock is held during the call, so StopNetCmdServer can't take the server away
    // meanwhile, yet several threads may send at once.
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    if (slot.thread)
        slot.thread->SendEventToClients(channel, line);
}

void HoldEventLineWakes() {
    auto& slot = Slot();
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    if (slot.thread)
        slot.thread->HoldWakes();
}

void ReleaseEventLineWakes() {
    auto& slot = Slot();
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    if (slot.thread)
        slot.thread->ReleaseWakes();
}

void SendLineToClient(int32_t client, std::string_view line) {
    auto& slot = Slot();
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    if (slot.thread)
        slot.thread->SendToClient(client, line);
}

// Works on the pointer without the slot's lock, so the caller must keep the client alive. A -1 at
// either end changes nothing.
void SetClientChannelRange(CQZNetTCPServerSideSocket* client, int32_t first, int32_t last) {
    if (client != nullptr && first != -1 && last != -1)
        client->SetChannelRange(first, last);
}

bool SetClientChannelRangeById(int32_t client, int32_t first, int32_t last) {
    if (first == -1 || last == -1)
        return false;
    auto& slot = Slot();
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    return slot.thread && slot.thread->SetClientChannelRange(client, first, last);
}

bool NetCmdServerRegistration::StartNetCmdServer(const char* address, uint16_t port,
                                                 int32_t transport) {
    // The qualifier is needed: the bare name would find this member and call itself without end.
    return QZAPI::StartNetCmdServer(address, port, transport);
}

bool NetCmdServerRegistration::StopNetCmdServer() { return QZAPI::StopNetCmdServer(); }

} // namespace QZAPI
