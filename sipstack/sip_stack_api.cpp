/*
 * Adapts plain functions with integer results to the methods of sip_group and CSIPProcessThread,
 * and publishes them as one constant table. A caller opens a stack, creates a queue and attaches
 * the two; QueueGetEvent then steps to an event, whose message is fetched through the stack's
 * queue, either copied by GetEventMsg or handed over by TakeSipEventMessage. InstallSipStackApi
 * has to run first, since GetSipStackApi gives null until then.
 */
#include "sipstack/sip_stack_api.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/socket.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_destination.h"
#include "sipstack/sip_msg_api.h"

namespace QZSIPAPI {
namespace {

// Writes text into a caller's buffer of *size bytes, cut to fit.
void CopyOut(const std::string& text, char* buffer, const int32_t* size) {
    // A null buffer or size means the caller does not want this text, so it is skipped without an
    // error.
    if (!buffer || !size || *size <= 0) return;
    const size_t room = static_cast<size_t>(*size) - 1;
    const size_t n = text.size() < room ? text.size() : room;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

int32_t Open(sip_group** stack) {
    if (!stack) return QZ_SIP_ERR_NULL_HANDLE;
    *stack = new (std::nothrow) sip_group();
    return *stack ? 0 : QZ_SIP_ERR_NO_MEMORY;
}

int32_t Close(sip_group* stack) {
    if (!stack) return QZ_SIP_ERR_NULL_HANDLE;
    // The handle is dead after this and must not be passed to any entry again.
    delete stack;
    return 0;
}

int32_t Start(sip_group* stack) { return stack ? stack->Start() : QZ_SIP_ERR_NULL_HANDLE; }

int32_t Stop(sip_group* stack) { return stack ? stack->Stop() : QZ_SIP_ERR_NULL_HANDLE; }

int32_t GetConfig(sip_group* stack, sip_group_config* config) {
    if (!stack) return QZ_SIP_ERR_NULL_HANDLE;
    // A null stack is a handle error, a null argument a value error; with both null the handle
    // error wins.
    if (!config) return QZ_SIP_ERR_NULL_VALUE;
    stack->GetConfig(*config);
    return 0;
}

int32_t SetConfig(sip_group* stack, const sip_group_config* config) {
    if (!stack) return QZ_SIP_ERR_NULL_HANDLE;
    if (!config) return QZ_SIP_ERR_NULL_VALUE;
    stack->SetConfig(*config);
    return 0;
}

// Borrows the queue's current message, or gives null when no queue is set or the message was
// already taken. The stack is dereferenced unchecked, so callers test it first. The message still
// belongs to the queue.
const sip_msg* CurrentMessage(sip_group* stack) {
    CSIPProcessThread* queue = stack->GetEventQueue();
    return queue && !queue->CurrentMessageTaken() ? &queue->CurrentMessage() : nullptr;
}

int32_t GetEventMsg(sip_group* stack, sip_msg** message, char* address, int32_t* addressSize,
                    uint16_t* port) {
    if (!stack || !message) return QZ_SIP_ERR_NULL_HANDLE;
    *message = nullptr;
    const sip_msg* current = CurrentMessage(stack);
    if (!current) return -1;
    auto* copy = new (std::nothrow) sip_msg();
    if (!copy) return -1;
    // The caller gets a message of its own, so the queue's one stays in place and can be fetched
    // again for the same event.
    copy->Copy(*current);
    *message = copy;
    CopyOut(stack->GetEventQueue()->SourceText(current->m_srcAddr), address, addressSize);
    if (port) *port = current->m_srcPort;
    return 0;
}

int32_t GetExternalMsg(sip_group* stack, char* text, int32_t* textSize, char* address,
                       int32_t* addressSize, uint16_t* port) {
    if (!stack) return QZ_SIP_ERR_NULL_HANDLE;
    if (!text || !textSize) return QZ_SIP_ERR_NULL_VALUE;
    const sip_msg* current = CurrentMessage(stack);
    if (!current) return -1;
    // This element is empty unless the message carries external text, and -1 then tells the caller
    // to use GetEventMsg instead.
    const std::string_view raw = current->IEValue(QZ_IE_SIP_EXTERNAL_TEXT);
    if (raw.empty()) return -1;
    CopyOut(std::string(raw), text, textSize);
    CopyOut(qzplat::ipv4_to_text(current->m_srcAddr), address, addressSize);
    if (port) *port = current->m_srcPort;
    return 0;
}

int32_t SendMsg(sip_group* stack, sip_msg* message, const char* destination, uint16_t port,
                uint32_t connectionId) {
    if (!stack || !message) return QZ_SIP_ERR_NULL_HANDLE;
    // Only the two pointers are checked here; the destination goes on as given, and the stack's
    // result comes back unchanged.
    return stack->SendMessage(*message, destination, port, connectionId);
}

int32_t SendCancel(sip_group* stack, sip_msg* cancel, const char* destination, uint16_t port,
                   uint32_t newConnectionId, uint32_t inviteConnectionId) {
    if (!stack || !cancel) return QZ_SIP_ERR_NULL_HANDLE;
    return stack->SendCancel(*cancel, destination, port, newConnectionId, inviteConnectionId);
}

int32_t NewConnectionID(sip_group* stack, uint32_t* connectionId) {
    if (!stack) return QZ_SIP_ERR_NULL_HANDLE;
    if (!connectionId) return QZ_SIP_ERR_NULL_VALUE;
    *connectionId = stack->NewConnectionID();
    return 0;
}

int32_t Reserved1(uintptr_t, uintptr_t) { return -1; }
int32_t Reserved(uintptr_t) { return -1; }

int32_t SendRaw(sip_group* stack, const char* text, uint16_t length, const char* destination,
                uint16_t port) {
    if (!stack) return QZ_SIP_ERR_NULL_HANDLE;
    // The length is passed apart from the text and has 16 bits, so one call can send at most 65535
    // bytes.
    return stack->SendRawText(text, length, destination, port);
}

int32_t QueueCreate(int32_t startFlag, CSIPProcessThread** queue) {
    if (!queue) return QZ_SIP_ERR_NULL_HANDLE;
    *queue = new (std::nothrow) CSIPProcessThread(startFlag == 1);
    if (!*queue) return QZ_SIP_ERR_NO_MEMORY;
    // Only the exact value 1 starts the queue; 2, for example, creates it unstarted, just as 0
    // does.
    if (startFlag == 1) (*queue)->Start(true);
    return 0;
}

int32_t QueueDestroy(CSIPProcessThread* queue) {
    if (!queue) return QZ_SIP_ERR_NULL_HANDLE;
    delete queue;
    return 0;
}

int32_t QueueAttach(CSIPProcessThread* queue, sip_group* stack, void* appValue) {
    if (!queue || !stack) return QZ_SIP_ERR_NULL_HANDLE;
    queue->Attach(stack, appValue);
    return 0;
}

int32_t Detach(CSIPProcessThread* queue, sip_group* stack) {
    if (!queue || !stack) return QZ_SIP_ERR_NULL_HANDLE;
    // Each side is cleared only if it still points at the other, so a stack since given another
    // queue keeps that one. Detaching a pair that is not joined changes nothing and still returns
    // 0.
    if (queue->GetGroup() == stack) queue->Detach();
    if (stack->GetEventQueue() == queue) stack->SetEventQueue(nullptr);
    return 0;
}

int32_t QueueGetEvent(CSIPProcessThread* queue, int32_t /*waitMs*/, QZSIPEvent* event) {
    if (!queue) return QZ_SIP_ERR_NULL_HANDLE;
    if (!event) return QZ_SIP_ERR_NULL_VALUE;
    // Having no event is an ordinary outcome here, so a polling caller should not take -1 as a
    // broken queue.
    return queue->GetNextEvent(event) ? 0 : -1;
}

int32_t QueueSetCallback(CSIPProcessThread* queue, QZSIPEventCallback callback) {
    if (!queue) return QZ_SIP_ERR_NULL_HANDLE;
    queue->SetCallback(callback);
    return 0;
}

int32_t QueueGetCallback(CSIPProcessThread* queue, QZSIPEventCallback* callback) {
    if (!queue) return QZ_SIP_ERR_NULL_HANDLE;
    if (!callback) return QZ_SIP_ERR_NULL_VALUE;
    *callback = queue->GetCallback();
    return 0;
}

}  // namespace

// Moves the current message out of the queue, which saves the copy GetEventMsg makes. On success
// the caller owns *message; on failure it is null, unless the arguments themselves were refused.
// The source address and port are read while the message is still held here, and ownership is
// released last.
int32_t TakeSipEventMessage(sip_group* stack, sip_msg** message, char* address,
                            int32_t* addressSize, uint16_t* port) {
    if (!stack || !message) return QZ_SIP_ERR_NULL_HANDLE;
    *message = nullptr;
    CSIPProcessThread* queue = stack->GetEventQueue();
    std::unique_ptr<sip_msg> taken = queue ? queue->TakeCurrentMessage() : nullptr;
    if (!taken) return -1;
    CopyOut(queue->SourceText(taken->m_srcAddr), address, addressSize);
    if (port) *port = taken->m_srcPort;
    *message = taken.release();
    return 0;
}

namespace {

// Filled by position, so the order must follow the members of sip_stack_api. The compiler does not
// catch a swap of two entries with the same signature, such as Start and Stop. Reserved fills two
// separate slots.
constexpr sip_stack_api kTable = {
    Open,
    Close,
    Start,
    Stop,
    GetConfig,
    SetConfig,
    QZ_SIP_AllocMsg,
    QZ_SIP_FreeMsg,
    GetEventMsg,
    GetExternalMsg,
    QZ_SIP_AddIE,
    QZ_SIP_DeleteIE,
    QZ_SIP_SetIE,
    QZ_SIP_GetIE,
    SendMsg,
    SendCancel,
    NewConnectionID,
    Reserved1,
    SendRaw,
    QueueCreate,
    QueueDestroy,
    QueueAttach,
    Detach,
    QueueGetEvent,
    Reserved,
    QueueSetCallback,
    QueueGetCallback,
    Reserved,
};

// Readers load this pointer without a lock; the release store and the acquire load make the table
// visible along with it.
std::atomic<const sip_stack_api*> g_table{nullptr};
std::once_flag g_installed;

}  // namespace

void InstallSipStackApi() {
    std::call_once(g_installed, [] { g_table.store(&kTable, std::memory_order_release); });
}

const sip_stack_api* GetSipStackApi() { return g_table.load(std::memory_order_acquire); }

}  // namespace QZSIPAPI
