#pragma once
// The texts of one queued control event, and the process's pool of them:
// steady event traffic reuses a small set of lists instead of allocating one
// per event. A list goes pool -> receiver -> queued record -> the control's
// OnEvent -> pool.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "base/CMutex.h"

namespace QZAPI {

struct QZSIPEventParamList {
    static constexpr size_t kTexts = 10;
    static constexpr size_t kTextSize = 1024; // 1023 characters and the terminator

    // Copies at most 1023 characters into text index (nothing past 9).
    void Set(size_t index, std::string_view value);
    std::string_view Get(size_t index) const;
    void Clear();

    std::array<std::array<char, kTextSize>, kTexts> text{};
    // The full seconds since 1970 of the events that carry times: the
    // record's 32-bit values would turn into 1901 dates from 2038 on.
    int64_t time1 = 0;
    int64_t time2 = 0;
};

class EventParamListPool;

// Gives a list back to its pool when it goes out of scope (the process's
// pool unless another is named).
struct EventParamListReturn {
    EventParamListPool* pool = nullptr;
    void operator()(QZSIPEventParamList* list) const;
};
using EventParamListPtr = std::unique_ptr<QZSIPEventParamList, EventParamListReturn>;

class EventParamListPool {
  public:
    static constexpr int32_t kTakeWaitMs = 50;

    EventParamListPool() = default;
    EventParamListPool(const EventParamListPool&) = delete;
    EventParamListPool& operator=(const EventParamListPool&) = delete;

    // A cleared list: the oldest free one, or a new one when the pool is
    // empty or its lock is not had within 50 ms. Null only when memory runs
    // out.
    EventParamListPtr Take();
    // Keeps the list for the next Take (waits for the lock).
    void Give(QZSIPEventParamList* list);
    // Frees every list waiting in the pool; lists in use come back later.
    void FreeAll();
    size_t FreeCount();

  private:
    CMutex m_mutex;
    std::deque<std::unique_ptr<QZSIPEventParamList>> m_free;
};

// The process's pool, shared by every control environment.
EventParamListPool& GetEventParamListPool();
inline EventParamListPtr GetEventParamList() { return GetEventParamListPool().Take(); }
inline void PutEventParamList(QZSIPEventParamList* list) { GetEventParamListPool().Give(list); }

} // namespace QZAPI
