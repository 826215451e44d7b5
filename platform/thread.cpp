/*
 * Runs one callable on its own OS thread and lets other threads hold back its start and wait for
 * its end. The object and the new thread share a heap block holding a mutex, a condition and the
 * gate, end and id fields; the thread keeps its own reference, so the block survives a detach.
 * start creates the thread, open_gate lets the body run, wait_for_end watches the end flag, and
 * join releases both thread and block, after which start works again.
 */
#include "platform/thread.h"

#include <chrono>
#include <system_error>
#include <unistd.h>

namespace qzplat {

Thread::~Thread() { join(); }

bool Thread::start(std::function<void()> body, bool run) {
    if (m_thread.joinable() || !body)
        return false;
    // The gate opens only after m_thread and m_shared are set, so the body
    // never sees this object half-assigned (is_current, os_id).
    auto shared = std::make_shared<Shared>();
    try {
        m_thread = std::thread([shared, body = std::move(body)] {
            {
                std::unique_lock<std::mutex> lock(shared->mutex);
                shared->os_id = static_cast<uint32_t>(gettid());
                // The predicate is checked before sleeping, so a gate opened before this thread
                // got here is not missed.
                shared->changed.wait(lock, [&] { return shared->gate_open; });
            }
            body();
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                shared->ended = true;
            }
            shared->changed.notify_all();
        });
    } catch (const std::system_error&) {
        // m_shared is not assigned yet, so a refused thread leaves the object as it was and start
        // can be tried again.
        return false;
    }
    m_shared = std::move(shared);
    if (run)
        open_gate();
    return true;
}

bool Thread::open_gate() {
    if (!m_shared)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->gate_open)
            return false;
        m_shared->gate_open = true;
    }
    m_shared->changed.notify_all();
    return true;
}

bool Thread::gate_is_open() const {
    if (!m_shared)
        return false;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->gate_open;
}

bool Thread::is_current() const {
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
}

bool Thread::ended() const {
    if (!m_shared)
        return false;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->ended;
}

Thread::WaitResult Thread::wait_for_end(int32_t wait_ms) {
    if (!m_thread.joinable() || !m_shared)
        return WaitResult::NoThread;
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    const auto done = [this] { return m_shared->ended; };
    if (wait_ms < 0) {
        m_shared->changed.wait(lock, done);
        return WaitResult::Ended;
    }
    return m_shared->changed.wait_for(lock, std::chrono::milliseconds(wait_ms), done)
               ? WaitResult::Ended
               : WaitResult::TimedOut;
}

void Thread::join() {
    if (!m_thread.joinable())
        return;
    if (is_current()) {
        // A thread cannot join itself. Its captured pointer keeps the block alive, so it can still
        // set ended after the reset below.
        m_thread.detach();
    } else {
        open_gate();
        m_thread.join();
    }
    m_shared.reset();
}

uint32_t Thread::os_id() const {
    if (!m_shared)
        return 0;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->os_id;
}

std::thread::native_handle_type Thread::native_handle() { return m_thread.native_handle(); }

}  // namespace qzplat
