#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qzplat {

// A one-way stop request that wakes every sleeper at once. Once requested it
// stays requested for the life of the object.
class StopSignal {
  public:
    StopSignal() = default;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void request();
    bool requested() const { return m_requested.load(std::memory_order_acquire); }

    // Sleeps up to ms, or less when a stop is requested; true when stopped.
    bool sleep_for(uint32_t ms);

  private:
    std::atomic<bool> m_requested{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

}  // namespace qzplat
