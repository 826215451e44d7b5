#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qzplat {

// A one-way stop request that wakes every sleeper at once. Once requested it
// stays requested for the life of the object. It also carries a wake-up: a
// thread that waits for its next piece of work sleeps in wait_for or
// wait_until, and any thread that hands it work calls wake. A wake that comes
// before the wait is kept, so none is lost.
class StopSignal {
  public:
    using Clock = std::chrono::steady_clock;

    StopSignal() = default;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void request();
    bool requested() const { return m_requested.load(std::memory_order_acquire); }

    // Sleeps up to ms, or less when a stop is requested; true when stopped.
    // A wake does not cut this sleep short.
    bool sleep_for(uint32_t ms);

    // Ends the next (or the current) wait_for / wait_until at once.
    void wake();
    // Waits until woken, stopped or ms passed (negative: no limit); takes
    // the wake. True when stopped.
    bool wait_for(int32_t ms);
    bool wait_until(Clock::time_point deadline);

  private:
    std::atomic<bool> m_requested{false};
    std::atomic<bool> m_woken{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

}  // namespace qzplat
