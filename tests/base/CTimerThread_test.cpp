// Checks the global timer thread through the QZ_TIMER_ functions: nothing
// without the thread, counted firings in real time, destroy waiting for a
// callback in flight, a zero interval that cannot hang the thread, and a real
// pass across the 32-bit wrap. Also a CQZBaseThread serving its own list.
#include "base/CTimerThread.h"
#include "base/CQZBaseThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <unistd.h>

#include "platform/tick.h"
#include "support/wait_until.h"

namespace {

using namespace QZAPI;
using Clock = std::chrono::steady_clock;

// An upper bound for slow machines: a wait ends as soon as its condition holds, so only a failing
// test takes this long.
constexpr auto kPatience = std::chrono::seconds(10);

// The context must point to a std::atomic<int>, since the increment happens on the timer thread
// while the test reads it.
void Count(void* context, int32_t, uint32_t) { ++*static_cast<std::atomic<int>*>(context); }

TEST(CTimerThread, NothingWithoutTheThread) {
    // The timer thread is global, so the test first makes sure that none is registered.
    ASSERT_EQ(GetTimerThread(), nullptr);
    EXPECT_EQ(QZ_TIMER_Create(1, Count, nullptr), nullptr);
    qz_timer_entry stray;
    EXPECT_FALSE(QZ_TIMER_Start(&stray, 10, 1));
    EXPECT_FALSE(QZ_TIMER_Stop(&stray));
    EXPECT_FALSE(QZ_TIMER_SetCallback(&stray, Count, nullptr));
    EXPECT_FALSE(QZ_TIMER_Destroy(&stray));
    {
        // Constructing the object is enough to register and activate the thread, and leaving the
        // block takes the registration back.
        CTimerThread thread;
        EXPECT_EQ(GetTimerThread(), &thread);
        EXPECT_TRUE(thread.IsActive());
    }
    EXPECT_EQ(GetTimerThread(), nullptr);
    EXPECT_EQ(QZ_TIMER_Create(1, Count, nullptr), nullptr);
}

TEST(CTimerThread, CountedTimerFiresThreeTimes) {
    CTimerThread thread;
    std::atomic<int> fired{0};
    qz_timer_entry* entry = QZ_TIMER_Create(5, Count, &fired);
    ASSERT_NE(entry, nullptr);
    // An interval of 5 ms and a count of 3: due 5, 10 and 15 ms after the start. The 30 ms sleep
    // further down leaves time for six more periods, so a fourth firing would show.
    ASSERT_TRUE(QZ_TIMER_Start(entry, 5, 3));
    EXPECT_TRUE(qztest::WaitUntil([&] { return fired == 3; }, kPatience));
    CBaseThread::SleepMs(30);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(QZ_TIMER_Destroy(entry));
}

struct SlowCallback {
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    // The two flags enclose a 100 ms sleep. A caller that sees entered without finished knows that
    // the callback is still running.
    static void Run(void* context, int32_t, uint32_t) {
        auto* self = static_cast<SlowCallback*>(context);
        self->entered = true;
        CBaseThread::SleepMs(100);
        self->finished = true;
    }
};

TEST(CTimerThread, DestroyWaitsForTheCallbackInFlight) {
    CTimerThread thread;
    SlowCallback slow;
    qz_timer_entry* entry = QZ_TIMER_Create(0, SlowCallback::Run, &slow);
    ASSERT_TRUE(QZ_TIMER_Start(entry, 1, 1));
    // Without this wait the destroy could come before the firing, and there would be no callback
    // to wait for.
    ASSERT_TRUE(qztest::WaitUntil([&] { return slow.entered.load(); }, kPatience));
    EXPECT_TRUE(QZ_TIMER_Destroy(entry));
    EXPECT_TRUE(slow.finished);  // the context may be freed from here on
}

// The null is stored only after the destroy has returned, so a destroy that waited for its own
// callback would leave the test waiting in vain.
void DestroySelf(void* context, int32_t, uint32_t) {
    auto* entry = static_cast<std::atomic<qz_timer_entry*>*>(context);
    QZ_TIMER_Destroy(entry->load());  // on the timer thread: no wait for itself
    entry->store(nullptr);
}

TEST(CTimerThread, CallbackMayDestroyItsOwnTimer) {
    CTimerThread thread;
    std::atomic<qz_timer_entry*> entry{nullptr};
    // The variable is its own callback's context. It is filled before the timer starts, so the
    // callback cannot load a null entry; created keeps the pointer for the check after it is
    // cleared.
    entry = QZ_TIMER_Create(0, DestroySelf, &entry);
    qz_timer_entry* const created = entry;
    ASSERT_TRUE(QZ_TIMER_Start(created, 1, -1));
    EXPECT_TRUE(qztest::WaitUntil([&] { return entry.load() == nullptr; }, kPatience));
    EXPECT_FALSE(QZ_TIMER_Stop(created));  // no longer in the list
}

TEST(CTimerThread, ZeroIntervalCannotHangTheThread) {
    CTimerThread thread;
    std::atomic<int> spinning{0}, other{0};
    qz_timer_entry* zero = QZ_TIMER_Create(0, Count, &spinning);
    qz_timer_entry* probe = QZ_TIMER_Create(1, Count, &other);
    // A period of 0 would leave the due time in place after each firing, and catching up would
    // never end. The probe, due after 20 ms on the same thread, can fire only if the passes over
    // this entry come to an end.
    ASSERT_TRUE(QZ_TIMER_Start(zero, 0, -1));
    ASSERT_TRUE(QZ_TIMER_Start(probe, 20, 1));
    EXPECT_TRUE(qztest::WaitUntil([&] { return other == 1; }, kPatience));
    EXPECT_GT(spinning, 0);
    EXPECT_TRUE(QZ_TIMER_Stop(zero));
    EXPECT_TRUE(QZ_TIMER_Destroy(zero));
    EXPECT_TRUE(QZ_TIMER_Destroy(probe));
}

TEST(CTimerThread, FiresAcrossTheRealWrap) {
    qzplat::tick_set_offset(0);
    // The offset is cleared first so that tick_now() gives the bare tick to subtract. The clock
    // then reads 0xFFFFFFE2, and 30 ms later it reads 0. This precedes the thread, which therefore
    // sees no jump.
    qzplat::tick_set_offset(0xFFFFFFFFu - 29u - qzplat::tick_now());  // 30 ms to the wrap
    {
        CTimerThread thread;
        std::atomic<int> fired{0};
        qz_timer_entry* entry = QZ_TIMER_Create(0, Count, &fired);
        const auto start = Clock::now();
        // Started about 30 ms before the wrap, the entry is due near tick 70, a smaller number
        // than the present tick. A plain comparison would fire it at once.
        ASSERT_TRUE(QZ_TIMER_Start(entry, 100, 1));
        EXPECT_TRUE(qztest::WaitUntil([&] { return fired == 1; }, kPatience));
        // steady_clock does not follow the tick offset, so it measures the real delay; 95 instead
        // of 100 allows for millisecond rounding.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));
        EXPECT_LT(qzplat::tick_now(), 0x80000000u);  // the tick did wrap
        QZ_TIMER_Destroy(entry);
    }
    qzplat::tick_set_offset(0);
}

class ListThread : public CQZBaseThread {
  public:
    // The base pass serves the timer list; the sleep keeps the loop from spinning between passes.
    bool DoUnblockedLoop() override {
        CQZBaseThread::DoUnblockedLoop();
        SleepMs(1);
        return true;
    }
};

struct ThreadProbe {
    // 0 stands for "not run yet", as no thread has that id.
    std::atomic<uint32_t> tid{0};
    static void Run(void* context, int32_t, uint32_t) {
        static_cast<ThreadProbe*>(context)->tid = static_cast<uint32_t>(gettid());
    }
};

TEST(CQZBaseThread, ServesItsOwnListOnItsThread) {
    ListThread thread;
    ThreadProbe probe;
    qz_timer_entry* entry = thread.CreateTimer(&probe, 0, ThreadProbe::Run);
    // The entry is started before its thread exists and waits in the list until the first pass
    // finds it due.
    ASSERT_TRUE(thread.StartTimer(entry, 2, 1));
    ASSERT_TRUE(thread.Start(true));
    EXPECT_TRUE(qztest::WaitUntil([&] { return probe.tid != 0; }, kPatience));
    EXPECT_EQ(probe.tid, thread.GetThreadId());
    EXPECT_TRUE(thread.Stop(5000));
    // A timer whose count has run out is still an entry of the list, also after the thread has
    // stopped, and has to be destroyed.
    EXPECT_TRUE(thread.DestroyTimer(entry));
}

}  // namespace
