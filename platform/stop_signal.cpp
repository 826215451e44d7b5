#include "platform/stop_signal.h"

#include <chrono>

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

}  // namespace qzplat
