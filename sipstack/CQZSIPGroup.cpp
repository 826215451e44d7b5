/*
 * Passes calls on to the SIP stack's function table and keeps the address, NAT and User-Agent
 * settings that go with one stack. Open fills m_pStack, CreateEventQueue then attaches a queue to
 * it, and teardown runs in the reverse order, since detaching needs both handles. Start settles
 * the mapped address before the transport runs, unless PrepareMappedAddress has already done so.
 * Each wrapper looks the table up again on its call and answers -1 itself when an entry or handle
 * it checks for is absent. The settings share one mutex, held only inside a setter or getter.
 */
#include "sipstack/CQZSIPGroup.h"

#include "base/HostAddresses.h"
#include "sipstack/sip_stack_api.h"

namespace QZSIPAPI {
namespace {

constexpr size_t kUserAgentMax = 511;

}  // namespace

// Any flag but 0 leaves the table alone, so the wrappers then depend on one installed elsewhere
// and answer -1 until it is there.
CQZSIPGroup::CQZSIPGroup(int installFlag) : m_nInstallFlag(installFlag) {
    if (installFlag == 0) InstallSipStackApi();
}

CQZSIPGroup::~CQZSIPGroup() {
    // The queue goes first: DestroyEventQueue needs m_pStack to detach, and Close sets that to
    // null. In the other order it would answer -1 and the queue would stay undestroyed.
    if (m_pEventQueue) DestroyEventQueue();
    if (m_pStack) Close();
}

// --- the entry table ---

int32_t CQZSIPGroup::Open() {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_Open) return -1;
    return api->QZ_SIP_Open(&m_pStack);
}

int32_t CQZSIPGroup::Close() {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_Close) return -1;
    if (!m_pStack) return 0;
    const int32_t result = api->QZ_SIP_Close(m_pStack);
    // Cleared whatever the stack answered, so a failed close is reported once and a second Close
    // gives 0 without handing over the old pointer.
    m_pStack = nullptr;
    return result;
}

int32_t CQZSIPGroup::Start() {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_Start || !m_pStack) return -1;
    sip_group_config config;
    GetConfig(&config);
    // A choice made by PrepareMappedAddress is kept here, which keeps a blocking NAT discovery out
    // of this call.
    if (!m_bAddressPrepared) ChooseMappedAddress(config.ip, config.port);
    // Good for one start only, and cleared before the result is known: a retry after a failed
    // QZ_SIP_Start chooses afresh. The early -1 above leaves it set.
    m_bAddressPrepared = false;
    const int32_t result = api->QZ_SIP_Start(m_pStack);
    // A stack told to pick a free port knows it only now.
    if (result == 0 && GetMappedPort() == 0) {
        // With port 0 configured and 5070 picked by the stack, this reads 5070 and the address is
        // written back as it was. The getter has released the settings mutex before
        // SetMappedAddress takes it, which matters because std::mutex is not recursive.
        GetConfig(&config);
        SetMappedAddress(GetMappedAddress(), config.port);
    }
    return result;
}

// Tries three sources in order: the configured public address, the local address if that setting
// is on, then NAT discovery, which blocks. The getters lock and unlock by themselves, so no
// settings lock is held during discovery.
void CQZSIPGroup::ChooseMappedAddress(const std::string& localAddress, uint16_t localPort) {
    const std::string publicAddress = GetPublicAddress();
    // A public address of "0" counts as none, like an empty one.
    if (!publicAddress.empty() && publicAddress != "0") {
        SetMappedAddress(publicAddress, localPort);
    } else if (GetUseLocalAddress()) {
        SetMappedAddress(!localAddress.empty() ? localAddress : QZAPI::GetLocalIPAddress(0),
                         localPort);
    } else {
        DetectNATTypeFor(localAddress, localPort);
    }
}

void CQZSIPGroup::PrepareMappedAddress(const std::string& localAddress, uint16_t localPort) {
    ChooseMappedAddress(localAddress, localPort);
    // Start then uses whatever mapped address is held, so a SetMappedAddress made in between takes
    // effect too.
    m_bAddressPrepared = true;
}

int32_t CQZSIPGroup::Stop() {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_Stop || !m_pStack) return -1;
    return api->QZ_SIP_Stop(m_pStack);
}

int32_t CQZSIPGroup::GetConfig(sip_group_config* config) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_GetConfig || !m_pStack) return -1;
    return api->QZ_SIP_GetConfig(m_pStack, config);
}

int32_t CQZSIPGroup::SetConfig(const sip_group_config* config) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_SetConfig || !m_pStack) return -1;
    return api->QZ_SIP_SetConfig(m_pStack, config);
}

// Messages are not tied to a stack handle here: this wrapper, FreeMessage and the four IE wrappers
// ask only for their table entry, so their checks pass without an open stack.
int32_t CQZSIPGroup::AllocMessage(sip_msg** message) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_AllocMsg) return -1;
    return api->QZ_SIP_AllocMsg(message);
}

int32_t CQZSIPGroup::FreeMessage(sip_msg* message) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_FreeMsg) return -1;
    return api->QZ_SIP_FreeMsg(message);
}

int32_t CQZSIPGroup::GetEventMessage(sip_msg** message, char* address, int32_t* addressSize,
                                     uint16_t* port) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_GetEventMsg || !m_pStack) return -1;
    return api->QZ_SIP_GetEventMsg(m_pStack, message, address, addressSize, port);
}

int32_t CQZSIPGroup::TakeEventMessage(sip_msg** message, char* address, int32_t* addressSize,
                                      uint16_t* port) {
    // TakeSipEventMessage is a plain function, not a table entry, so the table itself stands in
    // for the usual entry check.
    if (!GetSipStackApi() || !m_pStack) return -1;
    return TakeSipEventMessage(m_pStack, message, address, addressSize, port);
}

int32_t CQZSIPGroup::GetExternalMessage(char* text, int32_t* textSize, char* address,
                                        int32_t* addressSize, uint16_t* port) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_GetExternalMsg || !m_pStack) return -1;
    return api->QZ_SIP_GetExternalMsg(m_pStack, text, textSize, address, addressSize, port);
}

int32_t CQZSIPGroup::AddIE(sip_msg* message, uint32_t element, int index, const char* text) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_AddIE) return -1;
    return api->QZ_SIP_AddIE(message, element, index, text);
}

int32_t CQZSIPGroup::DeleteIE(sip_msg* message, uint32_t element, int index) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_DeleteIE) return -1;
    return api->QZ_SIP_DeleteIE(message, element, index);
}

int32_t CQZSIPGroup::SetIE(sip_msg* message, uint32_t element, int index, const char* text) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_SetIE) return -1;
    return api->QZ_SIP_SetIE(message, element, index, text);
}

int32_t CQZSIPGroup::GetIE(sip_msg* message, uint32_t element, int index, char* buffer,
                           int32_t* length) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_GetIE) return -1;
    return api->QZ_SIP_GetIE(message, element, index, buffer, length);
}

int32_t CQZSIPGroup::SendMessage(sip_msg* message, const char* destination, uint16_t port,
                                 uint32_t connectionId) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_SendMsg || !m_pStack) return -1;
    return api->QZ_SIP_SendMsg(m_pStack, message, destination, port, connectionId);
}

int32_t CQZSIPGroup::SendCancelMessage(sip_msg* cancel, const char* destination, uint16_t port,
                                       uint32_t newConnectionId, uint32_t inviteConnectionId) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_SendCancel || !m_pStack) return -1;
    return api->QZ_SIP_SendCancel(m_pStack, cancel, destination, port, newConnectionId,
                                  inviteConnectionId);
}

int32_t CQZSIPGroup::NewConnectionID(uint32_t* connectionId) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_NewConnectionID || !m_pStack) return -1;
    return api->QZ_SIP_NewConnectionID(m_pStack, connectionId);
}

int32_t CQZSIPGroup::CallReserved1(uintptr_t first, uintptr_t second) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_Reserved1) return -1;
    return api->QZ_SIP_Reserved1(first, second);
}

int32_t CQZSIPGroup::SendRawText(const char* text, uint16_t length, const char* destination,
                                 uint16_t port) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_SendRaw || !m_pStack) return -1;
    return api->QZ_SIP_SendRaw(m_pStack, text, length, destination, port);
}

int32_t CQZSIPGroup::GetEvent(int32_t waitMs, QZSIPEvent* event) {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_QUEUE_GetEvent || !m_pEventQueue) return -1;
    return api->QZ_QUEUE_GetEvent(m_pEventQueue, waitMs, event);
}

int32_t CQZSIPGroup::CreateEventQueue() {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_QUEUE_Create || !api->QZ_QUEUE_Attach || !m_pStack) return -1;
    CSIPProcessThread* queue = nullptr;
    if (api->QZ_QUEUE_Create(0, &queue) != 0 || !queue) return -2;
    if (api->QZ_QUEUE_Attach(queue, m_pStack, this) != 0) {
        // No member holds the new queue yet, so it is destroyed here. The entry is tested only now
        // because the check at the top does not ask for it.
        if (api->QZ_QUEUE_Destroy) api->QZ_QUEUE_Destroy(queue);
        return -3;
    }
    // Stored only once attached, so a non-null m_pEventQueue stands for a queue that can be
    // detached.
    m_pEventQueue = queue;
    return 0;
}

// Detach comes before destroy so that the stack is not left tied to a queue that is gone. On -2 or
// -3 the pointer is kept, and the queue still counts as held.
int32_t CQZSIPGroup::DestroyEventQueue() {
    const sip_stack_api* api = GetSipStackApi();
    if (!api || !api->QZ_SIP_Detach || !api->QZ_QUEUE_Destroy || !m_pStack) return -1;
    if (api->QZ_SIP_Detach(m_pEventQueue, m_pStack) != 0) return -2;
    if (api->QZ_QUEUE_Destroy(m_pEventQueue) != 0) return -3;
    m_pEventQueue = nullptr;
    return 0;
}

// --- settings ---

void CQZSIPGroup::SetPublicAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_publicAddress = address;
}

std::string CQZSIPGroup::GetPublicAddress() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    // Copied while the lock is held; a reference would let another thread change the text under
    // the reader. The other text getters do the same.
    return m_publicAddress;
}

void CQZSIPGroup::SetUseLocalAddress(bool on) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_bUseLocalAddress = on;
}

bool CQZSIPGroup::GetUseLocalAddress() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_bUseLocalAddress;
}

void CQZSIPGroup::SetBehindNAT(bool on) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_bBehindNAT = on;
}

bool CQZSIPGroup::IsBehindNAT() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_bBehindNAT;
}

void CQZSIPGroup::SetNATType(int type) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_nNATType = type;
}

int CQZSIPGroup::GetNATType() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_nNATType;
}

void CQZSIPGroup::SetPortPreserved(bool on) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_bPortPreserved = on;
}

bool CQZSIPGroup::IsPortPreserved() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_bPortPreserved;
}

void CQZSIPGroup::SetHairpin(bool on) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_bHairpin = on;
}

bool CQZSIPGroup::IsHairpin() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_bHairpin;
}

void CQZSIPGroup::SetStunServer(int index, const std::string& server) {
    // Keeps the index inside the array: 0 to 5 pass, while -1 and 6 are dropped without a word to
    // the caller.
    if (index < 0 || index >= kStunServerCount) return;
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_stunServers[index] = server;
}

std::string CQZSIPGroup::GetStunServer(int index) const {
    if (index < 0 || index >= kStunServerCount) return {};
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_stunServers[index];
}

void CQZSIPGroup::SetMappedAddress(const std::string& address, uint16_t port) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_mappedAddress = address;
    m_nMappedPort = port;
}

std::string CQZSIPGroup::GetMappedAddress() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_mappedAddress;
}

uint16_t CQZSIPGroup::GetMappedPort() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_nMappedPort;
}

void CQZSIPGroup::SetUserAgent(const std::string& userAgent) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    // Text of 600 characters keeps its first 511; shorter text, the empty one included, is kept
    // whole.
    m_userAgent = userAgent.substr(0, kUserAgentMax);
}

std::string CQZSIPGroup::GetUserAgent() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_userAgent;
}

}  // namespace QZSIPAPI
