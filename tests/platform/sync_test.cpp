// Checks the recursive timed mutex (forever, try, timed waits, re-entry)
// and the counting semaphore (timed wait, maximum, wake-up across threads).
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A limit of 0 only tries, and still succeeds for the owner. Each lock needs its own unlock.
TEST(TimedMutex, OwnerMayTakeItAgain) {
    qzplat::TimedMutex mutex;
    ASSERT_TRUE(mutex.lock());
    ASSERT_TRUE(mutex.lock(0));
    mutex.unlock();
    mutex.unlock();
}

// Both flags start as true, so a false can only come from the other thread. The main thread holds
// the mutex until after the join, so neither attempt can succeed.
TEST(TimedMutex, OtherThreadTriesAndTimesOut) {
    qzplat::TimedMutex mutex;
    ASSERT_TRUE(mutex.lock());
    bool tried = true;
    bool timed = true;
    Clock::duration waited{};
    std::thread other([&] {
        tried = mutex.lock(0);
        const auto start = Clock::now();
        timed = mutex.lock(50);
        waited = Clock::now() - start;
    });
    other.join();
    EXPECT_FALSE(tried);
    EXPECT_FALSE(timed);
    // Slightly under the 50 ms limit, to allow for timer rounding.
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    mutex.unlock();
}

TEST(TimedMutex, TimedWaitSucceedsWhenReleased) {
    qzplat::TimedMutex mutex;
    ASSERT_TRUE(mutex.lock());
    bool got = false;
    std::thread other([&] {
        // The limit is far above the 20 ms hold, so only a missed release would let it run out.
        // The thread that took the mutex is the one that must unlock it.
        got = mutex.lock(5000);
        if (got)
            mutex.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mutex.unlock();
    other.join();
    EXPECT_TRUE(got);
}

TEST(Semaphore, WaitTimesOutWhenEmpty) {
    qzplat::Semaphore sem;
    EXPECT_FALSE(sem.wait(0));
    const auto start = Clock::now();
    EXPECT_FALSE(sem.wait(30));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25));
}

// Starts at 0 with a maximum of 2. The refused third release leaves the count at 2, so exactly two
// waits pass.
TEST(Semaphore, CountsReleasesUpToTheMaximum) {
    qzplat::Semaphore sem(0, 2);
    EXPECT_TRUE(sem.release());
    EXPECT_TRUE(sem.release());
    EXPECT_FALSE(sem.release());
    EXPECT_EQ(sem.count(), 2);
    EXPECT_TRUE(sem.wait(0));
    EXPECT_TRUE(sem.wait(0));
    EXPECT_FALSE(sem.wait(0));
}

TEST(TimedMutex, KnowsItsOwnerThroughNestedLocks) {
    qzplat::TimedMutex mutex;
    EXPECT_FALSE(mutex.held_by_current_thread());
    ASSERT_TRUE(mutex.lock());
    ASSERT_TRUE(mutex.lock());
    EXPECT_TRUE(mutex.held_by_current_thread());
    bool seen_elsewhere = true;
    std::thread other([&] { seen_elsewhere = mutex.held_by_current_thread(); });
    other.join();
    EXPECT_FALSE(seen_elsewhere);
    mutex.unlock();
    EXPECT_TRUE(mutex.held_by_current_thread());  // one lock still held
    mutex.unlock();
    EXPECT_FALSE(mutex.held_by_current_thread());
    // A thread that can take the mutex at once proves that both nested locks are gone.
    bool taken = false;
    std::thread next([&] {
        taken = mutex.lock(0);
        if (taken)
            mutex.unlock();
    });
    next.join();
    EXPECT_TRUE(taken);
}

// Threads that wait forever, wait with a limit, only try, and nest their
// locks, all on one mutex: every increment stays inside it (a lost
// hand-over would lose counts or, a lost wake-up, hang the test).
TEST(TimedMutex, ContendedWaitersAllGetTheirTurn) {
    qzplat::TimedMutex mutex;
    constexpr int kRounds = 20000;
    long counter = 0;
    // The style picks how a thread locks: 0 waits forever, 1 waits up to 5 s, 2 only tries, 3
    // locks twice.
    const auto work = [&](int style) {
        // The loop header does not count up: a failed attempt yields and repeats the same round,
        // so each thread adds exactly 20000.
        for (int i = 0; i < kRounds;) {
            bool got = true;
            switch (style) {
            case 0: got = mutex.lock(); break;
            case 1: got = mutex.lock(5000); break;
            case 2: got = mutex.lock(0); break;
            default: got = mutex.lock() && mutex.lock(0); break;
            }
            if (!got) {
                std::this_thread::yield();
                continue;
            }
            // The counter is a plain long, read here and written back below. Two threads inside at
            // once would both store the same value and lose a count.
            const long seen = counter;
            if (i % 512 == 0)
                std::this_thread::yield();  // held across a yield: others must wait
            counter = seen + 1;
            // Style 3 holds two locks and must give back both before others can enter.
            if (style == 3)
                mutex.unlock();
            mutex.unlock();
            ++i;
        }
    };
    std::vector<std::thread> threads;
    for (int style = 0; style < 4; ++style)
        threads.emplace_back(work, style);
    for (std::thread& t : threads)
        t.join();
    // 4 x 20000 = 80000 increments.
    EXPECT_EQ(counter, 4L * kRounds);
    // A lock left over from any of the threads would make this attempt fail.
    EXPECT_TRUE(mutex.lock(0));
    mutex.unlock();
}

TEST(Semaphore, ReleaseWakesAWaiter) {
    qzplat::Semaphore sem;
    bool woke = false;
    std::thread waiter([&] { woke = sem.wait(qzplat::kWaitForever); });
    // Gives the waiter time to fall asleep first. Should it be late, the release stays counted and
    // the wait still passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sem.release();
    waiter.join();
    EXPECT_TRUE(woke);
}

}  // namespace
