#pragma once
// The one UDP switch of the process and the functions through which the
// SIP server, the channels and the call controls use it. Each does nothing
// and answers null (or false) when no switch runs or when given a null
// group or item.

#include <cstdint>
#include <memory>

#include "media/udp_switch/CUDPSwitchServerThread.h"

namespace QZAPI {

using UDPSwitchGroup = CUDPSwitchServerThread::SwitchGroup_t;
using UDPSwitchItem = CUDPSwitchServerThread::UDPItem_t;

// Creates and starts the switch when none runs.
void StartUDPSwitchServer();
// Stops the switch (200 ms wait), closes its sockets and frees it; a call
// still running on another thread keeps it alive until that call returns.
void StopUDPSwitchServer();
// The running switch, held for as long as the caller keeps the pointer.
std::shared_ptr<CUDPSwitchServerThread> GetUDPSwitchServer();

UDPSwitchGroup* OpenSwitchGroup();
void CloseSwitchGroup(UDPSwitchGroup* group);
UDPSwitchItem* AddSwitchGroupItem(UDPSwitchGroup* group, const char* localAddress,
                                  uint16_t localPort, const char* peerAddress, uint16_t peerPort,
                                  int32_t channel, int32_t dtmfPayloadType);
bool SetSwitchItemSource(UDPSwitchItem* item, const char* address, uint16_t port);
bool SetSwitchItemDTMFPayload(UDPSwitchItem* item, int32_t payloadType);
void SetKeepAliveAddress(const char* address, uint16_t port);

}  // namespace QZAPI
