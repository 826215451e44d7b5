// Checks a timer list driven by hand with the tick offset: catch-up after a
// stall on the start grid, the 32-bit wrap, restart from a callback, counted
// timers, operations on foreign entries, the zero-interval guard, and the
// virtual expiry hook for entries without a callback.
#include "base/CTimer.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/CBaseThread.h"
#include "platform/tick.h"

namespace {

using QZAPI::CTimer;
using QZAPI::qz_timer_entry;

constexpr uint32_t kWrap50Before = 0xFFFFFFFFu - 49u;  // 50 ms before the tick wraps

struct Firing {
    int32_t id;
    uint32_t tick;
};

struct Recorder {
    std::vector<Firing> firings;
    CTimer* timer = nullptr;
    qz_timer_entry* other = nullptr;  // destroyed by the first callback when set
    bool restart = false;

    static void Callback(void* context, int32_t id, uint32_t tick) {
        auto* self = static_cast<Recorder*>(context);
        self->firings.push_back({id, tick});
        if (self->other) {
            self->timer->DestroyTimer(self->other);
            self->other = nullptr;
        }
    }
};

class CTimerTest : public ::testing::Test {
  protected:
    void TearDown() override { qzplat::tick_set_offset(0); }

    // Moves the clock so that tick_now() reads target (give or take the
    // milliseconds the test itself takes).
    static void TickAt(uint32_t target) {
        qzplat::tick_set_offset(0);
        qzplat::tick_set_offset(target - qzplat::tick_now());
    }

    // A started entry recording into rec, and the tick its grid starts from.
    struct Started {
        qz_timer_entry* entry;
        uint32_t start;
    };
    static Started Start(CTimer& timer, Recorder& rec, int32_t id, uint32_t interval,
                         int32_t count) {
        qz_timer_entry* entry = timer.CreateTimer(&rec, id, Recorder::Callback);
        EXPECT_NE(entry, nullptr);
        EXPECT_TRUE(timer.StartTimer(entry, interval, count));
        return {entry, entry->due - interval};
    }
};

TEST_F(CTimerTest, StalledPassCatchesUpOnTheStartGrid) {
    TickAt(100000);
    CTimer timer;
    Recorder rec;
    const auto [entry, start] = Start(timer, rec, 7, 20, -1);
    timer.Process();
    EXPECT_TRUE(rec.firings.empty());

    TickAt(start + 65);
    timer.Process();
    ASSERT_EQ(rec.firings.size(), 3u);
    for (const Firing& f : rec.firings) {
        EXPECT_EQ(f.id, 7);
        EXPECT_EQ(f.tick, rec.firings[0].tick);
    }
    EXPECT_EQ(entry->due, start + 80);
}

TEST_F(CTimerTest, FiresAfterTheWrapWhenDue) {
    TickAt(kWrap50Before);
    CTimer timer;
    Recorder rec;
    const auto [entry, start] = Start(timer, rec, 1, 100, -1);
    for (uint32_t step : {0u, 20u, 40u, 60u, 90u}) {  // before and after the wrap
        TickAt(start + step);
        timer.Process();
        EXPECT_TRUE(rec.firings.empty()) << "at +" << step;
    }
    TickAt(start + 100);
    timer.Process();
    ASSERT_EQ(rec.firings.size(), 1u);
    EXPECT_LT(rec.firings[0].tick - (start + 100), 5u);
    EXPECT_LT(rec.firings[0].tick, 100u);  // read after the wrap
    EXPECT_EQ(entry->due, start + 200);
}

TEST_F(CTimerTest, PeriodsDueBeforeTheWrapAreCaughtUp) {
    TickAt(kWrap50Before);
    CTimer timer;
    Recorder rec;
    const auto [entry, start] = Start(timer, rec, 1, 10, -1);
    timer.Process();
    TickAt(start + 75);  // the pass comes late, across the wrap
    timer.Process();
    // due start+10..start+40 lie before the wrap, start+50 (tick 0) to +70
    // after it: all seven fire in this pass, with the same tick.
    ASSERT_EQ(rec.firings.size(), 7u);
    EXPECT_EQ(entry->due, start + 80);
    TickAt(start + 82);
    timer.Process();  // the next period is not taken for one beyond the wrap
    EXPECT_EQ(rec.firings.size(), 8u);
}

TEST_F(CTimerTest, CountedTimerFiresThatOftenAndStaysInTheList) {
    TickAt(200000);
    CTimer timer;
    Recorder rec;
    const auto [entry, start] = Start(timer, rec, 3, 10, 3);
    for (uint32_t step = 10; step <= 60; step += 10) {
        TickAt(start + step);
        timer.Process();
    }
    EXPECT_EQ(rec.firings.size(), 3u);
    EXPECT_EQ(entry->count, 0);
    EXPECT_TRUE(timer.StopTimer(entry));  // still an entry of the list
    EXPECT_TRUE(timer.StartTimer(entry, 10, 1));
    TickAt(start + 200);
    timer.Process();
    EXPECT_EQ(rec.firings.size(), 4u);
}

void RestartingCallback(void* context, int32_t, uint32_t tick) {
    auto* rec = static_cast<Recorder*>(context);
    rec->firings.push_back({0, tick});
    if (rec->restart) {
        rec->restart = false;
        rec->timer->StartTimer(rec->other, 30, 1);
    }
}

TEST_F(CTimerTest, RestartFromItsOwnCallbackRearmsFromThatMoment) {
    TickAt(300000);
    CTimer timer;
    Recorder rec;
    rec.timer = &timer;
    rec.restart = true;
    qz_timer_entry* entry = timer.CreateTimer(&rec, 0, RestartingCallback);
    ASSERT_TRUE(timer.StartTimer(entry, 10, 1));
    rec.other = entry;
    const uint32_t start = entry->due - 10;
    TickAt(start + 50);
    timer.Process();
    ASSERT_EQ(rec.firings.size(), 1u);
    EXPECT_EQ(entry->count, 1);
    EXPECT_LT(entry->due - (rec.firings[0].tick + 30), 5u);  // not start + 40
}

TEST_F(CTimerTest, CopyQueuedInAPassRunsEvenWhenItsEntryWasDestroyed) {
    TickAt(400000);
    CTimer timer;
    Recorder first, second;
    qz_timer_entry* a = timer.CreateTimer(&first, 1, Recorder::Callback);
    qz_timer_entry* b = timer.CreateTimer(&second, 2, Recorder::Callback);
    first.timer = &timer;
    first.other = b;
    timer.StartTimer(a, 5, -1);
    timer.StartTimer(b, 5, -1);
    // The clock may turn between the two starts: both are due at b's time.
    TickAt(b->due);
    timer.Process();
    EXPECT_EQ(first.firings.size(), 1u);
    EXPECT_EQ(second.firings.size(), 1u);  // its copy was already queued
    EXPECT_FALSE(timer.StopTimer(b));      // gone from the list
    TickAt(a->due);
    timer.Process();
    EXPECT_EQ(first.firings.size(), 2u);
    EXPECT_EQ(second.firings.size(), 1u);
}

TEST_F(CTimerTest, ForeignAndDestroyedEntriesAreRefused) {
    CTimer timer, other;
    qz_timer_entry* mine = timer.CreateTimer(nullptr, 1, nullptr);
    qz_timer_entry* theirs = other.CreateTimer(nullptr, 2, nullptr);
    EXPECT_FALSE(timer.StartTimer(theirs, 10, 1));
    EXPECT_FALSE(timer.StopTimer(theirs));
    EXPECT_FALSE(timer.SetTimerCallback(theirs, Recorder::Callback, nullptr));
    EXPECT_FALSE(timer.DestroyTimer(theirs));
    EXPECT_FALSE(timer.DestroyTimer(nullptr));
    EXPECT_TRUE(timer.DestroyTimer(mine));
    EXPECT_FALSE(timer.DestroyTimer(mine));
    EXPECT_EQ(theirs->count, 0);
}

TEST_F(CTimerTest, SetCallbackReplacesCallbackAndContext) {
    TickAt(500000);
    CTimer timer;
    Recorder before, after;
    qz_timer_entry* entry = timer.CreateTimer(&before, 4, Recorder::Callback);
    ASSERT_TRUE(timer.SetTimerCallback(entry, Recorder::Callback, &after));
    timer.StartTimer(entry, 5, 1);
    TickAt(entry->due);
    timer.Process();
    EXPECT_TRUE(before.firings.empty());
    EXPECT_EQ(after.firings.size(), 1u);
}

TEST_F(CTimerTest, ZeroIntervalAndLowCountsCannotMakeAPassEndless) {
    struct Case {
        uint32_t interval;
        int32_t count;
    };
    for (const Case c : {Case{0, -1}, Case{0, 5}, Case{0, -7}, Case{10, -100}}) {
        TickAt(600000);
        CTimer timer;
        Recorder rec;
        qz_timer_entry* entry = timer.CreateTimer(&rec, 0, Recorder::Callback);
        ASSERT_TRUE(timer.StartTimer(entry, c.interval, c.count));
        EXPECT_GE(entry->interval, 1u);
        TickAt(entry->due + 50);
        timer.Process();  // returns: each firing moves due on by at least 1 ms
        EXPECT_GE(rec.firings.size(), 1u);
        EXPECT_LE(rec.firings.size(), 60u) << c.interval << "/" << c.count;
    }
}

TEST_F(CTimerTest, ZeroIntervalOneShotFiresOnce) {
    TickAt(700000);
    CTimer timer;
    Recorder rec;
    qz_timer_entry* entry = timer.CreateTimer(&rec, 0, Recorder::Callback);
    ASSERT_TRUE(timer.StartTimer(entry, 0, 1));
    timer.Process();
    TickAt(entry->due + 10);
    timer.Process();
    EXPECT_EQ(rec.firings.size(), 1u);
}

// A pass answers how long its thread may sleep: until the earliest running
// entry, nothing while none runs (stopped entries cost the pass nothing),
// and no wait for an entry its callbacks started.
TEST_F(CTimerTest, PassAnswersTheWaitUntilTheNextDueEntry) {
    TickAt(900000);
    CTimer timer;
    Recorder rec;
    EXPECT_EQ(timer.Process(), CTimer::kNothingDue);
    qz_timer_entry* slow = timer.CreateTimer(&rec, 1, Recorder::Callback);
    qz_timer_entry* fast = timer.CreateTimer(&rec, 2, Recorder::Callback);
    EXPECT_FALSE(timer.HasRunningTimers());
    ASSERT_TRUE(timer.StartTimer(slow, 100, -1));
    ASSERT_TRUE(timer.StartTimer(fast, 30, 1));
    EXPECT_TRUE(timer.HasRunningTimers());
    const uint32_t start = fast->due - 30;
    // The clock may turn between the two starts: the slow one is due 100
    // after its own start, up to 70 after the fast one's due time.
    const int32_t slowAfterFast = static_cast<int32_t>(slow->due - fast->due);
    ASSERT_GT(slowAfterFast, 0);
    ASSERT_LE(slowAfterFast, 70);
    EXPECT_EQ(timer.Process(start), 30);
    EXPECT_EQ(timer.Process(start + 30), slowAfterFast);  // the one-shot fired and left
    ASSERT_EQ(rec.firings.size(), 1u);
    EXPECT_EQ(rec.firings[0].id, 2);
    ASSERT_TRUE(timer.StopTimer(slow));
    EXPECT_EQ(timer.Process(start + 40), CTimer::kNothingDue);
    EXPECT_FALSE(timer.HasRunningTimers());
    EXPECT_EQ(timer.Process(start + 5000), CTimer::kNothingDue);
    EXPECT_EQ(rec.firings.size(), 1u);

    rec.timer = &timer;
    rec.restart = true;
    rec.other = fast;
    ASSERT_TRUE(timer.SetTimerCallback(fast, RestartingCallback, &rec));
    ASSERT_TRUE(timer.StartTimer(fast, 10, 1));
    TickAt(fast->due);
    const int32_t wait = timer.Process();
    EXPECT_GE(wait, 25);  // the callback re-armed it for 30 ms from its own moment
    EXPECT_LE(wait, 40);
}

// Counts the wakes a list asks of its serving thread; never runs.
class WakeCounter : public QZAPI::CBaseThread {
  public:
    ~WakeCounter() override {
        RequestStop();
        Join();
    }
    void WakeThread() override { ++wakes; }
    int wakes = 0;
};

// A start wakes the serving thread only when the entry falls due before the
// pass the thread has planned anyway; once an entry stops, the plan is
// unknown (the thread may skip the list) and the next start wakes again.
// A first delay moves only the first firing: the later ones keep the full
// interval from it, and a delay longer than the interval is cut to it.
TEST_F(CTimerTest, AFirstDelayStartsTheGridSooner) {
    TickAt(700000);
    CTimer timer;
    Recorder rec;
    qz_timer_entry* entry = timer.CreateTimer(&rec, 1, Recorder::Callback);
    const uint32_t before = qzplat::tick_now();
    ASSERT_TRUE(timer.StartTimer(entry, 20, -1, 3));
    const uint32_t after = qzplat::tick_now();
    const uint32_t first = entry->due;
    EXPECT_GE(first - before, 3u);
    EXPECT_LE(first - after, 3u);
    EXPECT_EQ(timer.Process(first - 1), 1);
    EXPECT_TRUE(rec.firings.empty());
    EXPECT_EQ(timer.Process(first), 20);
    EXPECT_EQ(timer.Process(first + 19), 1);
    EXPECT_EQ(timer.Process(first + 20), 20);
    ASSERT_EQ(rec.firings.size(), 2u);
    EXPECT_EQ(rec.firings[0].tick, first);
    EXPECT_EQ(rec.firings[1].tick, first + 20);
    qz_timer_entry* cut = timer.CreateTimer(&rec, 2, Recorder::Callback);
    ASSERT_TRUE(timer.StartTimer(cut, 10, 1, 50));
    EXPECT_LE(cut->due - qzplat::tick_now(), 10u);
}

TEST_F(CTimerTest, AStartWakesTheThreadOnlyWhenItIsDueBeforeThePlannedPass) {
    TickAt(500000);
    CTimer timer;
    WakeCounter thread;
    timer.SetWakeThread(&thread);
    Recorder rec;
    qz_timer_entry* a = timer.CreateTimer(&rec, 1, Recorder::Callback);
    qz_timer_entry* b = timer.CreateTimer(&rec, 2, Recorder::Callback);
    qz_timer_entry* c = timer.CreateTimer(&rec, 3, Recorder::Callback);
    ASSERT_TRUE(timer.StartTimer(a, 100, -1));
    EXPECT_EQ(thread.wakes, 1);  // nothing planned yet
    const uint32_t start = a->due - 100;
    EXPECT_EQ(timer.Process(start), 100);
    ASSERT_TRUE(timer.StartTimer(b, 500, -1));
    EXPECT_EQ(thread.wakes, 1);  // due after the planned pass
    ASSERT_TRUE(timer.StartTimer(c, 20, 1));
    EXPECT_EQ(thread.wakes, 2);  // due before it
    ASSERT_TRUE(timer.StartTimer(b, 50, -1));
    EXPECT_EQ(thread.wakes, 2);  // after the pass the wake brings forward
    ASSERT_TRUE(timer.StopTimer(b));
    ASSERT_TRUE(timer.StartTimer(b, 500, -1));
    EXPECT_EQ(thread.wakes, 3);
    // The pass fires what is due and plans again from its answer.
    EXPECT_EQ(timer.Process(c->due), static_cast<int32_t>(a->due - c->due));
    ASSERT_EQ(rec.firings.size(), 1u);
    EXPECT_EQ(rec.firings[0].id, 3);
    ASSERT_TRUE(timer.StartTimer(c, 300, 1));
    EXPECT_EQ(thread.wakes, 3);
    // A list handed to another thread: that one planned nothing yet.
    WakeCounter next;
    timer.SetWakeThread(&next);
    ASSERT_TRUE(timer.StartTimer(c, 300, 1));
    EXPECT_EQ(next.wakes, 1);
    timer.SetWakeThread(nullptr);
}

// Passes before the planned one answer from the plan; an entry started
// since, due earlier, is still fired on time, and so is one started with no
// thread to wake (a list polled by its owner).
TEST_F(CTimerTest, PassesBeforeThePlanAnswerFromItAndEarlierStartsStillFire) {
    TickAt(700000);
    CTimer timer;
    Recorder rec;
    qz_timer_entry* slow = timer.CreateTimer(&rec, 1, Recorder::Callback);
    qz_timer_entry* early = timer.CreateTimer(&rec, 2, Recorder::Callback);
    ASSERT_TRUE(timer.StartTimer(slow, 200, -1));
    const uint32_t start = slow->due - 200;
    EXPECT_EQ(timer.Process(start), 200);
    EXPECT_EQ(timer.Process(start + 50), 150);
    ASSERT_TRUE(timer.StartTimer(early, 20, 1));
    const uint32_t earlyDue = early->due;
    EXPECT_LT(static_cast<int32_t>(earlyDue - slow->due), 0);
    EXPECT_EQ(timer.Process(earlyDue - 1), 1);
    EXPECT_EQ(timer.Process(earlyDue), static_cast<int32_t>(slow->due - earlyDue));
    ASSERT_EQ(rec.firings.size(), 1u);
    EXPECT_EQ(rec.firings[0].id, 2);
    const uint32_t slowDue = slow->due;
    EXPECT_EQ(timer.Process(slowDue), 200);
    ASSERT_EQ(rec.firings.size(), 2u);
    EXPECT_EQ(rec.firings[1].id, 1);
}

TEST_F(CTimerTest, LongIntervalsAreCutSoTheyStayInTheFuture) {
    TickAt(1000000);
    CTimer timer;
    Recorder rec;
    qz_timer_entry* entry = timer.CreateTimer(&rec, 0, Recorder::Callback);
    ASSERT_TRUE(timer.StartTimer(entry, 0xFFFFFFF0u, 1));
    EXPECT_EQ(entry->interval, CTimer::kMaxIntervalMs);
    EXPECT_GT(timer.Process(), 0);
    EXPECT_TRUE(rec.firings.empty());
}

// Entries without a callback reach the virtual hook all the same.
class HookedTimer : public CTimer {
  public:
    void OnTimerExpired(qz_timer_entry* entry, uint32_t tick) override {
        hooked.push_back(entry->id);
        CTimer::OnTimerExpired(entry, tick);
    }
    std::vector<int32_t> hooked;
};

TEST_F(CTimerTest, ExpiryHookSeesEntriesWithoutCallback) {
    TickAt(800000);
    HookedTimer timer;
    qz_timer_entry* entry = timer.CreateTimer(nullptr, 9, nullptr);
    timer.StartTimer(entry, 20, -1);
    TickAt(entry->due + 25);
    timer.Process();
    EXPECT_EQ(timer.hooked, (std::vector<int32_t>{9, 9}));
}

}  // namespace
