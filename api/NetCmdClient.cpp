// The environment's one command client and the functions that reach it.
#include <memory>
#include <shared_mutex>

#include "api/CQZNetTCPClientThread.h"
#include "api/QZModuleGlobals.h"
#include "api/SharedThreadSlot.h"
#include "api/netcmd_transport.h"

namespace QZAPI {
namespace {

// The pause applies once, right after a new thread has started, and is spent while the slot's
// exclusive lock is held.
constexpr uint32_t kStartPauseMs = 100;

SharedThreadSlot<CQZNetTCPClientThread>& Slot() {
    static SharedThreadSlot<CQZNetTCPClientThread> slot;
    return slot;
}

} // namespace

// The exclusive lock covers the whole call, so two callers cannot both create a thread, and
// senders wait until the connection attempt has returned. A thread goes into the slot only after
// Start succeeds; a failed start leaves the slot empty for the next call.
bool ConnectCmdClient(const char* host, uint16_t port) {
    QZModuleGlobals::Get();
    auto& slot = Slot();
    std::unique_lock<std::shared_mutex> lock(slot.mutex);
    if (!slot.thread) {
        auto client = std::make_unique<CQZNetTCPClientThread>();
        if (!client->Start(true))
            return false;
        slot.thread = std::move(client);
        CBaseThread::SleepMs(kStartPauseMs);
    }
    return slot.thread->ConnectTo(host != nullptr ? host : "", port) != nullptr;
}

// Without a thread the greeting is dropped, not kept for later, so it has to be set after
// ConnectCmdClient has filled the slot.
void SetCmdClientGreeting(std::string_view lines) {
    auto& slot = Slot();
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    if (slot.thread)
        slot.thread->SetGreeting(std::string(lines));
}

uint32_t CmdClientReconnectCount() {
    auto& slot = Slot();
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    return slot.thread ? slot.thread->ReconnectCount() : 0;
}

bool DisconnectCmdClient(int32_t wait_ms) {
    auto& slot = Slot();
    std::unique_ptr<CQZNetTCPClientThread> client;
    {
        std::unique_lock<std::shared_mutex> lock(slot.mutex);
        // The thread leaves the slot under the lock but is stopped outside it, so a long wait does
        // not block other callers, who already find the slot empty.
        client = std::move(slot.thread);
    }
    // Deleting the thread waits for its end, then closes its connections.
    if (client)
        client->Stop(wait_ms);
    return true;
}

bool IsCmdClientConnected() {
    auto& slot = Slot();
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    return slot.thread && slot.thread->IsConnected();
}

void SendCmdLine(int32_t /*channel*/, std::string_view line) {
    auto& slot = Slot();
    // The shared lock lets several threads send at once and keeps the client from being taken out
    // of the slot during the send.
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    if (slot.thread)
        slot.thread->SendCmdLine(line);
}

} // namespace QZAPI
