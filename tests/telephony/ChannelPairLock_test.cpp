// Two channels locked together: whichever channel a thread already holds,
// the pair is taken lower global number first, so two threads that each
// hold one channel and want the other both get through.
#include "telephony/ChannelPairLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "telephony/CQZChannel.h"
#include "support/wait_until.h"

namespace {

using QZAPI::ChannelPairLock;
using QZAPI::CMutexLock;
using QZAPI::CQZChannel;

TEST(ChannelPairLock, HoldsBothAndLetsThemGo) {
    CQZChannel a, b;
    a.SetGlobalNumber(3);
    b.SetGlobalNumber(1);
    {
        CMutexLock own(a.GetChannelMutex());
        ChannelPairLock pair(&a, &b);
        EXPECT_TRUE(a.GetChannelMutex().IsHeldByCurrentThread());
        EXPECT_TRUE(b.GetChannelMutex().IsHeldByCurrentThread());
    }
    EXPECT_FALSE(a.GetChannelMutex().IsHeldByCurrentThread());
    EXPECT_FALSE(b.GetChannelMutex().IsHeldByCurrentThread());
    {
        ChannelPairLock same(&a, &a);
        ChannelPairLock half(nullptr, &b);
        EXPECT_TRUE(a.GetChannelMutex().IsHeldByCurrentThread());
        EXPECT_TRUE(b.GetChannelMutex().IsHeldByCurrentThread());
    }
    EXPECT_FALSE(a.GetChannelMutex().IsHeldByCurrentThread());
    EXPECT_FALSE(b.GetChannelMutex().IsHeldByCurrentThread());
}

TEST(ChannelPairLock, CrosswiseHoldersBothGetThrough) {
    CQZChannel low, high;
    low.SetGlobalNumber(1);
    high.SetGlobalNumber(2);
    constexpr int kRounds = 2000;
    std::atomic<int> done{0};
    std::atomic<int> together{0};
    auto work = [&](CQZChannel& mine, CQZChannel& theirs) {
        for (int i = 0; i < kRounds; ++i) {
            CMutexLock own(mine.GetChannelMutex());
            ChannelPairLock pair(&mine, &theirs);
            if (mine.GetChannelMutex().IsHeldByCurrentThread() &&
                theirs.GetChannelMutex().IsHeldByCurrentThread())
                ++together;
        }
        ++done;
    };
    std::thread first(work, std::ref(low), std::ref(high));
    std::thread second(work, std::ref(high), std::ref(low));
    // A crosswise wait would hang here; the test's time limit catches it.
    first.join();
    second.join();
    EXPECT_EQ(done.load(), 2);
    EXPECT_EQ(together.load(), 2 * kRounds);
}

}  // namespace
