// The stop signal's wake-up: a wake given before the wait is kept (none is
// lost between a thread's last look at its work and its sleep), a wake is
// taken by one wait only, deadlines hold, and a stop ends every wait.
#include "platform/stop_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(StopSignal, AWakeBeforeTheWaitIsKeptAndTakenOnce) {
    qzplat::StopSignal signal;
    signal.wake();
    signal.wake();  // two wakes before a wait are one
    const auto start = Clock::now();
    EXPECT_FALSE(signal.wait_for(5000));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    const auto again = Clock::now();
    EXPECT_FALSE(signal.wait_for(40));  // taken: this one runs to its limit
    EXPECT_GE(Clock::now() - again, std::chrono::milliseconds(35));
}

TEST(StopSignal, AWakeFromAnotherThreadEndsAnEndlessWait) {
    qzplat::StopSignal signal;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        signal.wake();
    });
    EXPECT_FALSE(signal.wait_for(-1));
    waker.join();
}

TEST(StopSignal, DeadlinesAndStops) {
    qzplat::StopSignal signal;
    const auto deadline = Clock::now() + std::chrono::milliseconds(30);
    EXPECT_FALSE(signal.wait_until(deadline));
    EXPECT_GE(Clock::now(), deadline);
    EXPECT_FALSE(signal.wait_until(Clock::now() - std::chrono::seconds(1)));  // past: at once

    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        signal.request();
    });
    EXPECT_TRUE(signal.wait_for(-1));
    stopper.join();
    EXPECT_TRUE(signal.wait_for(10000));  // stays stopped: no wait at all
    EXPECT_TRUE(signal.sleep_for(10000));
}

}  // namespace
