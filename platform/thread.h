#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qzplat {

// One joinable OS thread. It can be created behind a closed start gate
// ("suspended") that open_gate() opens, and its owner can wait for the end of
// its body with a time limit. Owned by the thread that started it; the
// destructor waits for the body to return (or detaches when it runs on the
// thread itself), so a body never outlives the object that runs it unseen.
class Thread {
  public:
    enum class WaitResult { Ended, TimedOut, NoThread };

    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread; with run false the body waits at the gate.
    // False when a thread already exists or the system refuses one.
    bool start(std::function<void()> body, bool run);

    // Lets a gated thread go; false when there is no thread or it was open.
    bool open_gate();
    bool gate_is_open() const;

    // True while a thread exists that has not been released by join().
    bool exists() const { return m_thread.joinable(); }
    bool is_current() const;
    bool ended() const;

    // Waits up to wait_ms (negative: no limit) for the body to return.
    WaitResult wait_for_end(int32_t wait_ms);

    // Waits without limit for the body, then releases the thread. Opens the
    // gate first so a gated thread can finish. No-op without a thread, and
    // detaches instead when called on the thread itself.
    void join();

    // Kernel thread id (0 until the thread has begun), for log texts.
    uint32_t os_id() const;
    std::thread::native_handle_type native_handle();

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool gate_open = false;
        bool ended = false;
        uint32_t os_id = 0;
    };

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

}  // namespace qzplat
