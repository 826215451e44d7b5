#include "platform/sync.h"

#include <chrono>

namespace qzplat {

bool TimedMutex::lock(int32_t wait_ms) {
    if (wait_ms < 0) {
        m_mutex.lock();
        return true;
    }
    if (wait_ms == 0)
        return m_mutex.try_lock();
    return m_mutex.try_lock_for(std::chrono::milliseconds(wait_ms));
}

void TimedMutex::unlock() { m_mutex.unlock(); }

Semaphore::Semaphore(int32_t initial, int32_t maximum)
    : m_count(initial < 0 ? 0 : initial), m_maximum(maximum < 1 ? 1 : maximum) {
    if (m_count > m_maximum)
        m_count = m_maximum;
}

bool Semaphore::wait(int32_t wait_ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ready = [this] { return m_count > 0; };
    if (wait_ms < 0)
        m_available.wait(lock, ready);
    else if (!m_available.wait_for(lock, std::chrono::milliseconds(wait_ms), ready))
        return false;
    --m_count;
    return true;
}

bool Semaphore::release(int32_t count) {
    if (count < 1)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (count > m_maximum - m_count)
            return false;
        m_count += count;
    }
    if (count == 1)
        m_available.notify_one();
    else
        m_available.notify_all();
    return true;
}

int32_t Semaphore::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

}  // namespace qzplat
