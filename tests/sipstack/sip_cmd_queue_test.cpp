// The datagram queue's wake-ups of its consumer: one per push, or one per
// hold for the pushes made while a hold lives.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>

#include "base/CBaseThread.h"
#include "sipstack/SipCmdQueue.h"

namespace {

using namespace QZSIPAPI;

// A consumer that never runs: it only counts its wake-ups.
class CountingConsumer : public QZAPI::CBaseThread {
public:
    ~CountingConsumer() override {
        RequestStop();
        Join();
    }
    void WakeThread() override { ++wakes; }
    std::atomic<int> wakes{0};
};

sip_cmd Record(const std::string& text) {
    return MakeSipCmd(text.data(), static_cast<uint32_t>(text.size()));
}

class SipCmdQueueWakes : public ::testing::Test {
protected:
    SipCmdQueueWakes() { queue.SetConsumer(&consumer); }
    ~SipCmdQueueWakes() override { queue.SetConsumer(nullptr); }

    CountingConsumer consumer;
    SipCmdQueue queue{"test", 3, 1 << 20};
};

TEST_F(SipCmdQueueWakes, EachPushWakesWithoutAHold) {
    EXPECT_TRUE(queue.Push(Record("a")));
    EXPECT_TRUE(queue.Push(Record("b")));
    EXPECT_EQ(consumer.wakes, 2);
}

TEST_F(SipCmdQueueWakes, PushesDuringNestedHoldsWakeOnceAtTheLastEnd) {
    {
        SipCmdQueue::WakeHold outer(&queue);
        {
            SipCmdQueue::WakeHold inner(&queue);
            EXPECT_TRUE(queue.Push(Record("100")));
            EXPECT_TRUE(queue.Push(Record("180")));
        }
        EXPECT_TRUE(queue.Push(Record("200")));
        EXPECT_EQ(consumer.wakes, 0);
        EXPECT_EQ(queue.Count(), 3u);
    }
    EXPECT_EQ(consumer.wakes, 1);
    // In their order, none lost.
    sip_cmd out;
    for (const char* text : {"100", "180", "200"}) {
        ASSERT_TRUE(queue.Pop(out));
        EXPECT_EQ(std::string(out.buffer.data(), out.length), text);
    }
    EXPECT_TRUE(queue.Push(Record("next")));
    EXPECT_EQ(consumer.wakes, 2);  // holds over: every push wakes again
}

TEST_F(SipCmdQueueWakes, AHoldWithoutPushOrWithOnlyRefusedPushesWakesNobody) {
    { SipCmdQueue::WakeHold hold(&queue); }
    EXPECT_EQ(consumer.wakes, 0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(queue.Push(Record("x")));
    const int before = consumer.wakes;
    {
        SipCmdQueue::WakeHold hold(&queue);
        EXPECT_FALSE(queue.Push(Record("over the limit")));
    }
    EXPECT_EQ(consumer.wakes, before);
    SipCmdQueue::WakeHold none(nullptr);  // no queue: nothing to hold
}

// A push on another thread while this one holds is woken for at the hold's
// end at the latest: never left asleep.
TEST_F(SipCmdQueueWakes, PushesOfOtherThreadsDuringAHoldAreNotLost) {
    std::atomic<bool> go{false};
    std::thread pusher([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 2; ++i) queue.Push(Record("y"));
    });
    {
        SipCmdQueue::WakeHold hold(&queue);
        go.store(true);
        pusher.join();
        EXPECT_EQ(consumer.wakes, 0);
    }
    EXPECT_EQ(consumer.wakes, 1);
    EXPECT_EQ(queue.Count(), 2u);
}

// A push racing the end of another thread's hold is woken for, by the
// push itself or by the hold, in every round.
TEST(SipCmdQueueWakeRace, APushRacingTheLastHoldsEndIsNeverLeftAsleep) {
    CountingConsumer consumer;
    SipCmdQueue queue{"race", 100000, 1 << 26};
    queue.SetConsumer(&consumer);
    constexpr int kRounds = 3000;
    std::barrier start(2);
    std::barrier end(2);
    std::thread pusher([&] {
        for (int round = 0; round < kRounds; ++round) {
            start.arrive_and_wait();
            queue.Push(Record("y"));
            end.arrive_and_wait();
        }
    });
    int asleep = 0;
    for (int round = 0; round < kRounds; ++round) {
        consumer.wakes = 0;
        start.arrive_and_wait();
        { SipCmdQueue::WakeHold hold(&queue); }
        end.arrive_and_wait();
        if (consumer.wakes.load() == 0) ++asleep;
    }
    pusher.join();
    queue.SetConsumer(nullptr);
    EXPECT_EQ(0, asleep);
    EXPECT_EQ(static_cast<size_t>(kRounds), queue.Count());
}

}  // namespace
