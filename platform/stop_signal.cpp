#include "platform/stop_signal.h"

namespace qzplat {

void StopSignal::request() {
    {
        // Set under the mutex so a sleeper between its test and its wait
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requested.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
}

bool StopSignal::sleep_for(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return requested(); });
}

void StopSignal::wake() {
    // Most wakes find one already pending (a burst of work): no lock then.
    if (m_woken.exchange(true, std::memory_order_acq_rel))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wake.notify_all();
}

bool StopSignal::wait_for(int32_t ms) {
    if (ms < 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return requested() || m_woken.load(std::memory_order_acquire); });
        m_woken.exchange(false, std::memory_order_acq_rel);
        return requested();
    }
    return wait_until(Clock::now() + std::chrono::milliseconds(ms));
}

bool StopSignal::wait_until(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_until(lock, deadline,
                      [this] { return requested() || m_woken.load(std::memory_order_acquire); });
    m_woken.exchange(false, std::memory_order_acq_rel);
    return requested();
}

}  // namespace qzplat
