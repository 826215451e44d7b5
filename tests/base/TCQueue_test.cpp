// Checks the ring queue: FIFO order through growth (also when wrapped),
// the byte-limit refusal keeping the items, lock waits, the semaphore and
// Clear's effect on it.
#include "base/TCQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace {

using QZAPI::TCQueue;

std::vector<int> drain(TCQueue<int>& queue) {
    std::vector<int> out;
    int item = 0;
    while (queue.Pop(&item, 0))
        out.push_back(item);
    return out;
}

TEST(TCQueue, GrowsByDoublingAndKeepsOrder) {
    TCQueue<int> queue(2, true, false);
    std::vector<int> capacities;
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(queue.Push(&i, 0));
        capacities.push_back(queue.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{2, 2, 4, 4, 8}));
    EXPECT_EQ(drain(queue), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(TCQueue, WrappedRingGrowsInOrder) {
    // Leave the ring wrapped (head in the middle) when it fills and grows.
    for (int shift = 0; shift < 4; ++shift) {
        TCQueue<int> queue(4, false, false);
        int next = 1, expect = 1, out = 0;
        for (int i = 0; i < shift; ++i) {
            queue.Push(&next, 0);
            ++next;
            ASSERT_TRUE(queue.Pop(&out, 0));
            ASSERT_EQ(out, expect++);
        }
        for (int i = 0; i < 9; ++i, ++next)
            ASSERT_TRUE(queue.Push(&next, 0));
        EXPECT_EQ(queue.GetCapacity(), 16);
        for (int v : drain(queue))
            EXPECT_EQ(v, expect++) << "shift " << shift;
        EXPECT_EQ(expect, next);
    }
}

TEST(TCQueue, RefusesToReachTheByteLimitAndKeepsItems) {
    // Items of 1 KiB as the log lines; a 4-item ring reaches 8 KiB on growth.
    using Line = std::array<char, 1024>;
    TCQueue<Line> queue(4, true, false, 8 * sizeof(Line));
    Line line{};
    for (char c : {'x', 'y'}) {  // in and out again, so the ring wraps
        line[0] = c;
        ASSERT_TRUE(queue.Push(&line, -1));
        ASSERT_TRUE(queue.Pop(nullptr, -1));
    }
    for (char c = 'a'; c < 'e'; ++c) {
        line[0] = c;
        ASSERT_TRUE(queue.Push(&line, -1));
    }
    line[0] = 'e';
    EXPECT_FALSE(queue.Push(&line, -1));
    EXPECT_EQ(queue.GetCount(), 4);
    EXPECT_EQ(queue.GetCapacity(), 4);
    for (char c = 'a'; c < 'e'; ++c) {
        ASSERT_TRUE(queue.Pop(&line, -1));
        EXPECT_EQ(line[0], c);
    }
}

TEST(TCQueue, NullItemAndEmptyPop) {
    TCQueue<int> queue(true);
    EXPECT_EQ(queue.GetCapacity(), 1024);
    EXPECT_FALSE(queue.Push(nullptr, 0));
    EXPECT_FALSE(queue.Pop(nullptr, 0));
    int v = 3;
    queue.Push(&v, 0);
    EXPECT_TRUE(queue.Pop(nullptr, 0));  // dropped without a copy
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST(TCQueue, LockWaitFailsWhileAnotherThreadHoldsIt) {
    TCQueue<int> queue(4, true, false);
    ASSERT_TRUE(queue.Lock(-1));
    bool pushed = true, popped = true;
    std::thread other([&] {
        int v = 1;
        pushed = queue.Push(&v, 20);
        popped = queue.Pop(&v, 0);
    });
    other.join();
    queue.Unlock();
    EXPECT_FALSE(pushed);
    EXPECT_FALSE(popped);
}

TEST(TCQueue, PopWaitSleepsUntilSignalled) {
    TCQueue<int> queue(4, true, true);
    int out = 0;
    EXPECT_FALSE(queue.PopWait(&out, 20));  // times out on an empty semaphore
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int v = 42;
        queue.PushAndSignal(&v, -1);
    });
    EXPECT_TRUE(queue.PopWait(&out, 5000));
    producer.join();
    EXPECT_EQ(out, 42);
}

TEST(TCQueue, ClearLeavesTheSemaphoreCount) {
    TCQueue<int> queue(4, true, true);
    int v = 1;
    queue.PushAndSignal(&v, -1);
    queue.Clear();
    EXPECT_FALSE(queue.Pop(&v, 0));
    v = 2;
    queue.Push(&v, -1);                 // no signal of its own
    EXPECT_TRUE(queue.PopWait(&v, 0));  // the signal from before Clear
    EXPECT_EQ(v, 2);
}

TEST(TCQueue, PopWaitAfterClearTakesTheSignalAndFindsNothing) {
    TCQueue<int> queue(4, true, true);
    int v = 1;
    queue.PushAndSignal(&v, -1);
    queue.Clear();
    EXPECT_FALSE(queue.PopWait(&v, 0));
    v = 3;
    queue.Push(&v, -1);
    EXPECT_FALSE(queue.PopWait(&v, 0));  // the signal was used up above
}

TEST(TCQueue, PlainPushDoesNotSignal) {
    TCQueue<int> queue(4, true, true);
    int v = 1;
    queue.Push(&v, -1);
    EXPECT_FALSE(queue.PopWait(&v, 0));
    EXPECT_TRUE(queue.Pop(&v, 0));
}

}  // namespace
