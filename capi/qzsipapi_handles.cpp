// Ring buffers and timers of the C interface, named by ids.
#include "base/CTimerThread.h"
#include "base/QZ_RTMB.h"
#include "capi/HandleTable.h"
#include "capi/capi_guard.h"
#include "include/qzsip/qzsipapi.h"

namespace QZAPI {
namespace {

// A timer entry of the global timer thread, destroyed with its handle; the
// thread waits for a running callback of the entry before it goes.
struct TimerHandle {
    // The handle takes ownership of the entry: QZAPI_TIMER_Create wraps each new entry once, and
    // the destructor gives it back to QZ_TIMER_Destroy.
    explicit TimerHandle(qz_timer_entry* timer) : entry(timer) {}
    ~TimerHandle() { QZ_TIMER_Destroy(entry); }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    // Not null for handles in the table, as QZAPI_TIMER_Create turns a null entry away before
    // wrapping it; the start, stop and callback calls use it untested.
    qz_timer_entry* entry;
};

// Built on the first call. Ring buffers and timers live in separate tables, so an id has a meaning
// only to the functions of its own kind.
HandleTable<QZ_RTMB_Manager>& RingBuffers() {
    static HandleTable<QZ_RTMB_Manager> table;
    return table;
}

HandleTable<TimerHandle>& Timers() {
    static HandleTable<TimerHandle> table;
    return table;
}

} // namespace
} // namespace QZAPI

using namespace QZAPI;

extern "C" {

int32_t QZAPI_RTMB_Create(int32_t withMutex) {
    return Guarded<int32_t>(0, [&] {
        // The deleter goes in with the pointer, so whichever holder lets go last frees the buffer
        // through QZ_RTMB_Deleter and not through a plain delete.
        std::shared_ptr<QZ_RTMB_Manager> buffer(QZ_RTMB_Create(withMutex != 0), QZ_RTMB_Deleter{});
        // A failed create leaves the pointer empty and answers 0 without adding an entry.
        return buffer ? RingBuffers().Add(std::move(buffer)) : 0;
    });
}

void QZAPI_RTMB_Destroy(int32_t buffer) { RingBuffers().Remove(buffer); }

int32_t QZAPI_RTMB_GetDataLen(int32_t buffer) {
    // The lookup is not tested here: an id that finds nothing reaches QZ_RTMB_GetDataLen as a null
    // pointer.
    return QZ_RTMB_GetDataLen(RingBuffers().Find(buffer).get());
}

int32_t QZAPI_RTMB_Read(int32_t buffer, void* data, int32_t size) {
    // Only the data pointer is checked here; the size goes on as given, zero and negative values
    // included.
    if (data == nullptr)
        return 0;
    return QZ_RTMB_Read(RingBuffers().Find(buffer).get(), data, size);
}

int32_t QZAPI_RTMB_Write(int32_t buffer, const void* data, int32_t size) {
    if (data == nullptr)
        return 0;
    return QZ_RTMB_Write(RingBuffers().Find(buffer).get(), data, size);
}

void QZAPI_RTMB_Reset(int32_t buffer) { QZ_RTMB_Reset(RingBuffers().Find(buffer).get()); }

int32_t QZAPI_TIMER_Create(int32_t number, QZAPI_TimerCallback_t callback, void* context) {
    return Guarded<int32_t>(0, [&] {
        qz_timer_entry* entry = QZ_TIMER_Create(number, callback, context);
        if (entry == nullptr)
            return 0;
        return Timers().Add(std::make_shared<TimerHandle>(entry));
    });
}

int32_t QZAPI_TIMER_SetCallback(int32_t timer, QZAPI_TimerCallback_t callback, void* context) {
    const std::shared_ptr<TimerHandle> handle = Timers().Find(timer);
    // The 0 covers two cases, an id without a timer and a change the timer code refused.
    return handle && QZ_TIMER_SetCallback(handle->entry, callback, context) ? 1 : 0;
}

// Removing drops the table's share only. A start or stop still under way holds its own, and the
// entry is destroyed when the last share goes.
int32_t QZAPI_TIMER_Destroy(int32_t timer) { return Timers().Remove(timer) ? 1 : 0; }

int32_t QZAPI_TIMER_Start(int32_t timer, uint32_t intervalMs, int32_t count) {
    // The local share keeps the entry alive until the call returns, even if the id is removed
    // meanwhile.
    const std::shared_ptr<TimerHandle> handle = Timers().Find(timer);
    return handle && QZ_TIMER_Start(handle->entry, intervalMs, count) ? 1 : 0;
}

int32_t QZAPI_TIMER_Stop(int32_t timer) {
    const std::shared_ptr<TimerHandle> handle = Timers().Find(timer);
    return handle && QZ_TIMER_Stop(handle->entry) ? 1 : 0;
}

} // extern "C"
