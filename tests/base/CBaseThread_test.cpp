// Checks the thread base: the lifecycle edge cases (self-ended loop, stop
// from inside, suspended start, restart of a stopped object), the mends
// (deleting waits for the routine, Create refuses when its Stop fails, a stop
// wakes a sleeping loop at once) and per-thread random seeding.
#include "base/CBaseThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/random.h"
#include "support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using QZAPI::CBaseThread;

// A thread whose loop body the test supplies; the default body is the base's.
class TestThread : public CBaseThread {
  public:
    // Set this before Start: the running loop reads it on each pass with no lock.
    std::function<bool(TestThread&)> body;
    std::atomic<int> passes{0};
    // Not guarded by a lock, so a test may read it only after Join.
    std::vector<int32_t> randoms;

    // The stop and the join belong in this destructor, not just in the base's. Once it returns,
    // body, passes and randoms are destroyed and virtual calls reach the base version, so a pass
    // still running would use dead members.
    ~TestThread() override {
        RequestStop();
        Join();
    }
    // Counts before the body runs, so a pass that ends the loop or stops its own thread is counted
    // too.
    bool DoUnblockedLoop() override {
        ++passes;
        return body ? body(*this) : CBaseThread::DoUnblockedLoop();
    }
    // Appends without clearing, so the vector has exactly three values only if this hook ran once.
    void OnThreadStart() override {
        for (int i = 0; i < 3; ++i)
            randoms.push_back(qzplat::random_next());
    }
};

// Polls every millisecond for up to 10 seconds, then reads the state again for the assertion. Wait
// only for a state that lasts until the test acts, since a brief one can pass between two polls. A
// failed ASSERT here returns from this helper only; the calling test goes on.
void WaitForState(CBaseThread& thread, int32_t state) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (thread.GetState() != state && Clock::now() < deadline)
        CBaseThread::SleepMs(1);
    ASSERT_EQ(thread.GetState(), state);
}

TEST(CBaseThread, RunsUntilStopped) {
    TestThread thread;
    EXPECT_EQ(thread.GetState(), CBaseThread::STATE_NONE);
    EXPECT_FALSE(thread.IsActive());
    ASSERT_TRUE(thread.Start(true));
    WaitForState(thread, CBaseThread::STATE_RUNNING);
    EXPECT_TRUE(thread.IsActive());
    EXPECT_NE(thread.GetThreadId(), 0u);
    EXPECT_TRUE(thread.Stop(5000));
    EXPECT_EQ(thread.GetState(), CBaseThread::STATE_STOPPED);
    EXPECT_EQ(thread.GetThreadId(), 0u);
}

TEST(CBaseThread, StopWakesASleepingLoopAtOnce) {
    TestThread thread;
    // Returns true after each sleep, so nothing but a stop request can end this loop.
    thread.body = [](TestThread& self) {
        self.SleepUnlessStopped(5000);
        return true;
    };
    ASSERT_TRUE(thread.Start(true));
    WaitForState(thread, CBaseThread::STATE_RUNNING);
    // The running state does not prove that a pass has begun; the pause gives the loop time to
    // enter its sleep.
    CBaseThread::SleepMs(20);
    const auto start = Clock::now();
    EXPECT_TRUE(thread.Stop(5000));
    // The limit is far below both 5000 ms values, so a sleep that runs its full length or a Stop
    // that times out would fail here.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
}

TEST(CBaseThread, LoopEndingByItselfLeavesTheStopFlagClear) {
    TestThread thread;
    // Returning false ends the loop after one pass with no stop request, which is why the flag
    // must still be clear below.
    thread.body = [](TestThread&) { return false; };
    ASSERT_TRUE(thread.Start(true));
    WaitForState(thread, CBaseThread::STATE_STOPPED);
    EXPECT_FALSE(thread.IsStopRequested());
    EXPECT_EQ(thread.passes, 1);
    // Stop on an ended loop is false at once, but the thread is released,
    // so the object can be started again.
    const auto start = Clock::now();
    EXPECT_FALSE(thread.Stop(5000));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(thread.Start(true));  // Stop set the flag: no more passes
    WaitForState(thread, CBaseThread::STATE_STOPPED);
    EXPECT_EQ(thread.passes, 1);
}

TEST(CBaseThread, StopFromItsOwnLoopDoesNotWaitForItself) {
    // Held by pointer so that the test chooses the moment of deletion, after the thread has
    // stopped itself.
    auto thread = std::make_unique<TestThread>();
    // -1 means the body has not run; 0 and 1 are the two answers of Stop.
    std::atomic<int> result{-1};
    // This Stop runs on the very thread it stops, so waiting for the routine to end could never
    // succeed. The body then returns true, which leaves the stop flag as the only thing that can
    // end the loop after one pass.
    thread->body = [&](TestThread& self) {
        result = self.Stop(5000) ? 1 : 0;
        return true;
    };
    ASSERT_TRUE(thread->Start(true));
    WaitForState(*thread, CBaseThread::STATE_STOPPED);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(thread->passes, 1);
    thread.reset();  // deleted from another thread after stopping itself
}

TEST(CBaseThread, SuspendedStartWaitsForResume) {
    TestThread thread;
    ASSERT_TRUE(thread.Start(false));
    EXPECT_EQ(thread.GetState(), CBaseThread::STATE_CREATED);
    // Gives a thread that wrongly started running the chance to make a pass before the count is
    // checked.
    CBaseThread::SleepMs(20);
    EXPECT_EQ(thread.passes, 0);
    EXPECT_TRUE(thread.Resume());
    EXPECT_EQ(thread.GetState(), CBaseThread::STATE_RUNNING);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Resume already reports the running state, but the first pass may come later, so the count
    // has to be polled.
    while (thread.passes == 0 && Clock::now() < deadline)
        CBaseThread::SleepMs(1);
    EXPECT_GT(thread.passes, 0);
    EXPECT_TRUE(thread.Stop(5000));
}

TEST(CBaseThread, StoppedObjectRunsNoMorePasses) {
    TestThread thread;
    ASSERT_TRUE(thread.Start(true));
    ASSERT_TRUE(thread.Stop(5000));
    // The count is final once Stop has succeeded. It may even be 0, because the stop can arrive
    // before the first pass, so the restart is compared with this saved value and not with a
    // constant.
    const int passes = thread.passes;
    ASSERT_TRUE(thread.Start(true));
    WaitForState(thread, CBaseThread::STATE_STOPPED);
    EXPECT_EQ(thread.passes, passes);
}

TEST(CBaseThread, CreateRefusesWhileTheOldThreadWillNotStop) {
    // Declared before the thread, so it is destroyed after it: the thread's destructor joins a
    // body that still reads this flag.
    std::atomic<bool> release{false};
    TestThread thread;
    thread.body = [&](TestThread&) {
        while (!release)  // deaf to stop requests
            CBaseThread::SleepMs(1);
        return false;
    };
    ASSERT_TRUE(thread.Start(true));
    // Running is not yet deaf: a stop before the first pass ends the loop.
    ASSERT_TRUE(qztest::WaitUntil([&] { return thread.passes > 0; }, std::chrono::seconds(10)));
    EXPECT_FALSE(thread.Start(true));  // its Stop(200) times out
    // The timed-out stop leaves the object in the stopping state; it moves to stopped only when
    // the old routine really ends.
    EXPECT_EQ(thread.GetState(), CBaseThread::STATE_STOPPING);
    release = true;
    thread.Join();
    EXPECT_EQ(thread.GetState(), CBaseThread::STATE_STOPPED);
}

// Ignores stop requests once inside its pass, and reports through flags that live outside the
// object, so the test can read them after the object is deleted.
class DeafThread : public CBaseThread {
  public:
    DeafThread(std::atomic<bool>& release, std::atomic<bool>& finished)
        : m_release(release), m_finished(finished) {}
    // Join has no time limit here, so deletion lasts until the pass returns. It must happen before
    // m_release and entered go away, as the pass uses both.
    ~DeafThread() override {
        RequestStop();
        Join();
    }
    // Tells the test that the pass has begun. Before that point a stop request could still end the
    // loop without a single pass.
    std::atomic<bool> entered{false};
    bool DoUnblockedLoop() override {
        entered = true;
        while (!m_release)
            SleepMs(1);
        // Set as the last act of the pass, so finding it true after deletion proves that the
        // destructor waited.
        m_finished = true;
        return false;
    }

  private:
    // Both flags belong to the test and must outlive this object.
    std::atomic<bool>& m_release;
    std::atomic<bool>& m_finished;
};

TEST(CBaseThread, DeletingWaitsForTheRoutineAfterAFailedStop) {
    std::atomic<bool> release{false}, finished{false};
    auto thread = std::make_unique<DeafThread>(release, finished);
    ASSERT_TRUE(thread->Start(true));
    ASSERT_TRUE(qztest::WaitUntil([&] { return thread->entered.load(); }, std::chrono::seconds(10)));
    // The pass cannot end before release is set, so 20 ms must run out and the answer is false.
    EXPECT_FALSE(thread->Stop(20));
    // The release has to come from another thread, because the deletion below blocks this one
    // until the pass ends.
    std::thread releaser([&] {
        CBaseThread::SleepMs(50);
        release = true;
    });
    thread.reset();
    EXPECT_TRUE(finished);
    releaser.join();
}

TEST(CBaseThread, DeletingARunningBaseThreadStopsIt) {
    // The plain base class has no derived destructor to stop it, so this checks the base
    // destructor's own stop.
    auto thread = std::make_unique<CBaseThread>();
    ASSERT_TRUE(thread->Start(true));
    WaitForState(*thread, CBaseThread::STATE_RUNNING);
    const auto start = Clock::now();
    thread.reset();  // the base loop sleeps 1000 ms; the stop cuts it short
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
}

TEST(CBaseThread, EachThreadSeedsItsOwnRandoms) {
    TestThread a, b;
    // One chained assignment gives both threads the same body, which ends after a single pass with
    // no Stop needed.
    a.body = b.body = [](TestThread&) { return false; };
    ASSERT_TRUE(a.Start(true));
    ASSERT_TRUE(b.Start(true));
    // After both joins the plain vectors can be read here without a race.
    a.Join();
    b.Join();
    ASSERT_EQ(a.randoms.size(), 3u);
    // Equal seeds would give the same three numbers in both threads; comparing all three makes a
    // chance match unlikely.
    EXPECT_NE(a.randoms, b.randoms);
}

TEST(CBaseThread, PriorityNeedsAThreadAndFailsSoftly) {
    TestThread thread;
    EXPECT_FALSE(thread.SetPriority(QZAPI::QZ_THREAD_PRIORITY_TIME_CRITICAL));
    ASSERT_TRUE(thread.Start(true));
    // The result is ignored, since raising the priority can need rights the test process lacks.
    // The checks after it show that a refusal leaves the thread usable.
    thread.SetPriority(QZAPI::QZ_THREAD_PRIORITY_TIME_CRITICAL);  // EPERM is fine
    EXPECT_TRUE(thread.SetPriority(QZAPI::QZ_THREAD_PRIORITY_NORMAL));
    EXPECT_TRUE(thread.Stop(5000));
}

TEST(CBaseThread, WaitsWithoutAThread) {
    TestThread thread;
    // With no thread there is nothing to wait for or resume: every call answers false, and the
    // state stays at none instead of moving to stopped.
    EXPECT_FALSE(thread.WaitUntillStop(0));
    EXPECT_FALSE(thread.Stop(0));
    EXPECT_EQ(thread.GetState(), CBaseThread::STATE_NONE);
    EXPECT_FALSE(thread.Resume());
    EXPECT_FALSE(thread.Suspend());
}

}  // namespace
