#include "platform/sync.h"

#include <chrono>

namespace qzplat {

bool TimedMutex::lock(int32_t wait_ms) {
    const std::thread::id me = std::this_thread::get_id();
    if (m_owner.load(std::memory_order_relaxed) == me) {
        ++m_depth;
        return true;
    }
    uint32_t expected = kFree;
    if (!m_word.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        if (wait_ms == 0 || !lock_contended(wait_ms))
            return false;
    }
    m_owner.store(me, std::memory_order_relaxed);
    m_depth = 1;
    return true;
}

bool TimedMutex::lock_contended(int32_t wait_ms) {
    // Each look marks the word, so whoever holds it now wakes a sleeper when
    // it lets go; a waiter that finds it free takes it still marked, as
    // others may sleep behind it.
    const auto taken = [this] {
        return m_word.exchange(kHeldWithWaiters, std::memory_order_acquire) == kFree;
    };
    std::unique_lock<std::mutex> state(m_state);
    if (wait_ms < 0) {
        m_released.wait(state, taken);
        return true;
    }
    return m_released.wait_for(state, std::chrono::milliseconds(wait_ms), taken);
}

int32_t TimedMutex::release_all() {
    const int32_t depth = m_depth;
    m_depth = 1;
    unlock();
    return depth;
}

void TimedMutex::reacquire(int32_t depth) {
    lock(kWaitForever);
    m_depth = depth < 1 ? 1 : depth;
}

void TimedMutex::unlock() {
    if (--m_depth > 0)
        return;
    m_owner.store(std::thread::id(), std::memory_order_relaxed);
    if (m_word.exchange(kFree, std::memory_order_release) != kHeldWithWaiters)
        return;
    // A waiter marked the word under m_state before it slept: taking m_state
    // here waits until it sleeps, so the notification cannot pass it by.
    { std::lock_guard<std::mutex> state(m_state); }
    m_released.notify_one();
}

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
