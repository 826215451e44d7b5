/*
 * Keeps one shared pointer to the switch and forwards each call to the object behind it. The
 * forwarding functions take their own copy through GetUDPSwitchServer and then call the switch
 * with the mutex released, so the mutex guards the pointer alone and several threads can be inside
 * the switch at once. Starting and stopping change the pointer under the mutex but do their longer
 * work outside it.
 */
#include "media/udp_switch/udp_switch.h"

#include <mutex>

namespace QZAPI {
namespace {

// The one switch. Callers copy the pointer under the mutex and use the
// copy, so a stop on another thread never frees it under them.
std::mutex g_switchMutex;
std::shared_ptr<CUDPSwitchServerThread> g_switch;

}  // namespace

void StartUDPSwitchServer() {
    std::shared_ptr<CUDPSwitchServerThread> started;
    {
        std::lock_guard<std::mutex> lock(g_switchMutex);
        if (g_switch)
            return;
        g_switch = std::make_shared<CUDPSwitchServerThread>();
        started = g_switch;
    }
    // Runs outside the lock, so threads that only want the pointer do not wait for the start.
    started->StartServer();
}

void StopUDPSwitchServer() {
    std::shared_ptr<CUDPSwitchServerThread> stopped;
    {
        std::lock_guard<std::mutex> lock(g_switchMutex);
        // The swap empties g_switch, so a second stop finds null and does nothing. The wait in
        // StopServer then happens without the mutex held.
        stopped.swap(g_switch);
    }
    if (stopped)
        stopped->StopServer();
}

std::shared_ptr<CUDPSwitchServerThread> GetUDPSwitchServer() {
    std::lock_guard<std::mutex> lock(g_switchMutex);
    return g_switch;
}

UDPSwitchGroup* OpenSwitchGroup() {
    auto server = GetUDPSwitchServer();
    return server ? server->OpenGroup() : nullptr;
}

void CloseSwitchGroup(UDPSwitchGroup* group) {
    auto server = GetUDPSwitchServer();
    if (server && group)
        server->CloseGroup(group);
}

UDPSwitchItem* AddSwitchGroupItem(UDPSwitchGroup* group, const char* localAddress,
                                  uint16_t localPort, const char* peerAddress, uint16_t peerPort,
                                  int32_t channel, int32_t dtmfPayloadType) {
    auto server = GetUDPSwitchServer();
    if (!server || !group)
        return nullptr;
    return server->AddItem(group, localAddress, localPort, peerAddress, peerPort, channel,
                           dtmfPayloadType);
}

bool SetSwitchItemSource(UDPSwitchItem* item, const char* address, uint16_t port) {
    auto server = GetUDPSwitchServer();
    return server && item && server->SetItemSource(item, address, port);
}

bool SetSwitchItemDTMFPayload(UDPSwitchItem* item, int32_t payloadType) {
    auto server = GetUDPSwitchServer();
    return server && item && server->SetItemDTMFPayload(item, payloadType);
}

void SetKeepAliveAddress(const char* address, uint16_t port) {
    if (auto server = GetUDPSwitchServer())
        server->SetKeepAliveAddress(address, port);
}

}  // namespace QZAPI
