/*
 * Keeps the texts of queued events in fixed buffers and recycles the lists through a pool. Take
 * hands out a cleared list under a smart pointer that remembers its pool, so dropping the pointer
 * brings the list back through Give. The lock guards only the free queue; clearing a list and
 * freeing the waiting ones happen outside it.
 */
#include "control/QZSIPEventParamList.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace QZAPI {

void QZSIPEventParamList::Set(size_t index, std::string_view value) {
    if (index >= kTexts)
        return;
    // Of 2000 characters, 1023 are copied and the terminator takes position 1023, the last one.
    const size_t length = std::min(value.size(), kTextSize - 1);
    std::memcpy(text[index].data(), value.data(), length);
    text[index][length] = '\0';
}

std::string_view QZSIPEventParamList::Get(size_t index) const {
    if (index >= kTexts)
        return {};
    // The view ends at the first zero byte and points into this list's buffer.
    return std::string_view(text[index].data());
}

void QZSIPEventParamList::Clear() {
    for (auto& entry : text)
        entry.fill('\0');
    time1 = 0;
    time2 = 0;
}

void EventParamListReturn::operator()(QZSIPEventParamList* list) const {
    (pool != nullptr ? *pool : GetEventParamListPool()).Give(list);
}

EventParamListPtr EventParamListPool::Take() {
    std::unique_ptr<QZSIPEventParamList> list;
    if (m_mutex.TryLock(kTakeWaitMs)) {
        if (!m_free.empty()) {
            list = std::move(m_free.front());
            m_free.pop_front();
        }
        m_mutex.Unlock();
    }
    // Also reached when the lock was not had in time, even if free lists wait.
    if (!list) {
        list.reset(new (std::nothrow) QZSIPEventParamList);
        if (!list)
            return EventParamListPtr();
    }
    list->Clear();
    return EventParamListPtr(list.release(), EventParamListReturn{this});
}

void EventParamListPool::Give(QZSIPEventParamList* list) {
    if (list == nullptr)
        return;
    std::unique_ptr<QZSIPEventParamList> owned(list);
    CMutexLock lock(m_mutex);
    m_free.push_back(std::move(owned));
}

void EventParamListPool::FreeAll() {
    std::deque<std::unique_ptr<QZSIPEventParamList>> lists;
    {
        CMutexLock lock(m_mutex);
        lists.swap(m_free);
    }
}

size_t EventParamListPool::FreeCount() {
    CMutexLock lock(m_mutex);
    return m_free.size();
}

EventParamListPool& GetEventParamListPool() {
    static EventParamListPool pool;
    return pool;
}

} // namespace QZAPI
