#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qzplat {

// Waits in milliseconds follow one rule everywhere: -1 (any negative value)
// waits without limit, 0 only tries, n waits at most n ms.
inline constexpr int32_t kWaitForever = -1;

// Recursive mutex with millisecond waits. The thread that holds it may take
// it again; every lock needs its own unlock. Not copyable. An uncontended
// lock or unlock is one atomic exchange on the lock word (acquire / release,
// so ThreadSanitizer sees every hand-over); a thread that must wait sleeps
// on a plain mutex and a condition, and marks the word so that the holder's
// unlock wakes it. It knows its owner, so "called with this held" can be
// asserted.
class TimedMutex {
  public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;

    // True when the mutex is now held by the calling thread.
    bool lock(int32_t wait_ms = kWaitForever);
    void unlock();

    bool held_by_current_thread() const {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    // Owner only: lets the mutex go however often it was taken, and answers
    // that count for reacquire, which waits for it and restores the count.
    int32_t release_all();
    void reacquire(int32_t depth);

  private:
    enum Word : uint32_t { kFree = 0, kHeld = 1, kHeldWithWaiters = 2 };

    // Waits for the word to come free and takes it, marked kHeldWithWaiters
    // (another thread may still wait); false when wait_ms passed first.
    bool lock_contended(int32_t wait_ms);

    std::atomic<uint32_t> m_word{kFree};
    std::mutex m_state;
    std::condition_variable m_released;
    std::atomic<std::thread::id> m_owner{};
    int32_t m_depth = 0;  // the owner's own count, touched by the owner only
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
