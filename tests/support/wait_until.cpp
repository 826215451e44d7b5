/*
 * Polls on the caller's thread against a steady clock, so setting the system time does not change
 * the wait.
 */
#include "support/wait_until.h"

#include <thread>

namespace qztest {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // Asks once more, as the condition may have come true since the last check.
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qztest
