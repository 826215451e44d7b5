// The environment's one command client and the functions that reach it.
#include <memory>
#include <shared_mutex>

#include "api/CQZNetTCPClientThread.h"
#include "api/QZModuleGlobals.h"
#include "api/netcmd_transport.h"

namespace QZAPI {
namespace {

constexpr uint32_t kStartPauseMs = 100;

// The host's thread queues commands while it may also disconnect: readers
// share the lock, Disconnect takes the client out exclusively.
struct ClientSlot {
    std::shared_mutex mutex;
    std::unique_ptr<CQZNetTCPClientThread> client;
};

ClientSlot& Slot() {
    static ClientSlot slot;
    return slot;
}

} // namespace

bool ConnectCmdClient(const char* host, uint16_t port) {
    QZModuleGlobals::Get();
    ClientSlot& slot = Slot();
    std::unique_lock<std::shared_mutex> lock(slot.mutex);
    if (!slot.client) {
        auto client = std::make_unique<CQZNetTCPClientThread>();
        if (!client->Start(true))
            return false;
        slot.client = std::move(client);
        CBaseThread::SleepMs(kStartPauseMs);
    }
    return slot.client->Connect(host, port) != nullptr;
}

bool DisconnectCmdClient(int32_t wait_ms) {
    ClientSlot& slot = Slot();
    std::unique_ptr<CQZNetTCPClientThread> client;
    {
        std::unique_lock<std::shared_mutex> lock(slot.mutex);
        client = std::move(slot.client);
    }
    // Deleting the thread waits for its end, then closes its connections.
    if (client)
        client->Stop(wait_ms);
    return true;
}

bool IsCmdClientConnected() {
    ClientSlot& slot = Slot();
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    return slot.client && slot.client->IsConnected();
}

void SendCmdLine(int32_t /*channel*/, std::string_view line) {
    ClientSlot& slot = Slot();
    std::shared_lock<std::shared_mutex> lock(slot.mutex);
    if (slot.client)
        slot.client->SendCmdLine(line);
}

} // namespace QZAPI
