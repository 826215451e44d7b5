// Checks the platform thread: start gate, timed wait for the end, join,
// self-detection, and the stop signal's immediate wake-up.
#include "platform/stop_signal.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using qzplat::Thread;

// The function must not run before the gate opens, so the 30 ms wait times out with the flag still
// false.
TEST(Thread, GatedThreadWaitsForTheGate) {
    std::atomic<bool> ran{false};
    Thread thread;
    ASSERT_TRUE(thread.start([&] { ran = true; }, false));
    // Refused although the first function has not begun: a thread behind its gate already occupies
    // the object.
    EXPECT_FALSE(thread.start([] {}, true));  // one thread per object
    EXPECT_EQ(thread.wait_for_end(30), Thread::WaitResult::TimedOut);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(thread.open_gate());
    // The gate opens once; a second call reports that there was nothing to open.
    EXPECT_FALSE(thread.open_gate());
    EXPECT_EQ(thread.wait_for_end(-1), Thread::WaitResult::Ended);
    EXPECT_TRUE(ran);
    thread.join();
    EXPECT_FALSE(thread.exists());
    // After the join the object holds no thread, which is a different answer from Ended.
    EXPECT_EQ(thread.wait_for_end(0), Thread::WaitResult::NoThread);
}

TEST(Thread, KnowsItsOwnThread) {
    Thread thread;
    std::atomic<bool> current{false};
    // Asked from inside the new thread the answer is true; the main thread gets false below.
    ASSERT_TRUE(thread.start([&] { current = thread.is_current(); }, true));
    thread.join();
    EXPECT_TRUE(current);
    EXPECT_FALSE(thread.is_current());
}

// The test never opens the gate. The flag lives outside the block and can be true after it only if
// the destructor released the thread and waited for it.
TEST(Thread, DestructorOpensTheGateAndWaits) {
    std::atomic<bool> ran{false};
    {
        Thread thread;
        ASSERT_TRUE(thread.start([&] { ran = true; }, false));
    }
    EXPECT_TRUE(ran);
}

TEST(Thread, ReportsItsKernelId) {
    Thread thread;
    qzplat::StopSignal stop;
    // The sleep keeps the thread alive while its id is polled; the request below ends it early.
    ASSERT_TRUE(thread.start([&] { stop.sleep_for(5000); }, true));
    // Set once the new thread runs, which a loaded machine may delay.
    EXPECT_TRUE(qztest::WaitUntil([&] { return thread.os_id() != 0; }, std::chrono::seconds(10)));
    stop.request();
    thread.join();
}

TEST(StopSignal, WakesASleeperAtOnce) {
    qzplat::StopSignal stop;
    Thread thread;
    Clock::duration slept{};
    bool stopped = false;
    ASSERT_TRUE(thread.start(
        [&] {
            const auto start = Clock::now();
            stopped = stop.sleep_for(10000);
            slept = Clock::now() - start;
        },
        true));
    // Nothing has been requested yet, so this is a plain 20 ms pause on the same signal that lets
    // the thread reach its sleep.
    stop.sleep_for(20);
    stop.request();
    thread.join();
    EXPECT_TRUE(stopped);
    // Half the 10 s limit: a sleeper that missed the request would exceed it.
    EXPECT_LT(slept, std::chrono::seconds(5));
    EXPECT_TRUE(stop.sleep_for(10000));  // stays requested
}

TEST(StopSignal, SleepsItsFullLengthWithoutARequest) {
    qzplat::StopSignal stop;
    const auto start = Clock::now();
    EXPECT_FALSE(stop.sleep_for(30));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(29));
}

}  // namespace
