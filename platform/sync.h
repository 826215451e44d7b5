#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qzplat {

// Waits in milliseconds follow one rule everywhere: -1 (any negative value)
// waits without limit, 0 only tries, n waits at most n ms.
inline constexpr int32_t kWaitForever = -1;

// Recursive mutex with millisecond waits. The thread that holds it may take
// it again; every lock needs its own unlock. Not copyable.
class TimedMutex {
  public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;

    // True when the mutex is now held by the calling thread.
    bool lock(int32_t wait_ms = kWaitForever);
    void unlock();

  private:
    std::recursive_timed_mutex m_mutex;
};

// Counting semaphore on the monotonic clock. A release that would pass the
// maximum count fails and changes nothing.
class Semaphore {
  public:
    explicit Semaphore(int32_t initial = 0, int32_t maximum = INT32_MAX);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes one count; false when none became available in time.
    bool wait(int32_t wait_ms = kWaitForever);
    bool release(int32_t count = 1);
    int32_t count() const;

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_available;
    int32_t m_count;
    const int32_t m_maximum;
};

}  // namespace qzplat
