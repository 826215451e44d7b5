// The idle set of a span: its bits across the word boundary, the set kept in
// step with every call state, and the reservation through it picking the
// same channel as a walk over every channel, including a channel freed while
// a reservation runs; a channel whose media stop waits is taken last.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "telephony/CQZSIPSpan.h"
#include "telephony/IdleChannelSet.h"
#include "telephony/telephony_fakes.h"

namespace {

using namespace QZAPI;
using qztest::BuiltTree;

TEST(IdleChannelSet, FindsTheLowestSetBitAtOrAfterAnIndex) {
    struct Case {
        std::vector<int32_t> marked;
        std::vector<int32_t> cleared;
        int32_t from;
        int32_t found;
    };
    const Case cases[] = {
        {{}, {}, 0, -1},
        {{0}, {}, 0, 0},
        {{0}, {}, 1, -1},
        {{63, 64}, {}, 0, 63},
        {{63, 64}, {}, 64, 64},
        {{63, 64}, {63}, 0, 64},
        {{127}, {}, 65, 127},
        {{127}, {}, 128, -1},
        {{5, 90}, {}, -3, 5},
        {{5, 90}, {5, 90}, 0, -1},
        {{-1, 128, 4000}, {}, 0, -1}, // outside the set: ignored
        {{7, 7}, {}, 7, 7},           // marking twice keeps one bit
    };
    for (const Case& c : cases) {
        IdleChannelSet set;
        for (int32_t index : c.marked) set.Mark(index, true);
        for (int32_t index : c.cleared) set.Mark(index, false);
        EXPECT_EQ(set.FindFrom(c.from), c.found) << "from " << c.from;
        set.Clear();
        EXPECT_EQ(set.FindFrom(0), -1);
    }
}

// One SIP board: a full span of 128 channels, then a span of 3.
constexpr int32_t kFirstSpan = CQZSpan::kMaxChannels;
constexpr int32_t kTotal = kFirstSpan + 3;

class SpanIdleSet : public ::testing::Test {
  protected:
    SpanIdleSet() : tree({0, {{kFirstSpan, 3}}}) { EXPECT_TRUE(tree.server->Start()); }
    ~SpanIdleSet() override { tree.server->Stop(); }

    CQZCallControl* Call(int32_t n) const { return tree.Channel(n)->GetCallControl(); }
    int32_t Reserve(uint32_t mask) const {
        const CQZChannel* channel = tree.server->ReserveChannel(0, mask);
        return channel != nullptr ? channel->GetGlobalNumber() : -1;
    }
    // The channel the walk over every channel, in order, would reserve.
    int32_t FirstEligible(uint32_t mask) const {
        for (int32_t n = 0; n < kTotal; ++n) {
            CQZCallControl* call = Call(n);
            if ((tree.Channel(n)->GetReservationMask() & mask) != 0 &&
                call->GetStatus() == QZ_CALL_IDLE && call->IsBlocked() == 0) {
                return n;
            }
        }
        return -1;
    }
    // Every channel's bit says whether its call is idle.
    void ExpectSetMatchesEveryCall() const {
        for (int32_t n = 0; n < kTotal; ++n) {
            const CQZChannel* channel = tree.Channel(n);
            EXPECT_EQ(channel->GetSpan()->IsMarkedIdle(channel->GetIndex()),
                      Call(n)->GetStatus() == QZ_CALL_IDLE)
                << "channel " << n;
        }
    }

    BuiltTree tree;
};

TEST_F(SpanIdleSet, ReservesTheLowestEligibleChannel) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> busy; // [first, last] in calls
        std::vector<int32_t> freedAgain;
        std::vector<int32_t> blocked;
        std::vector<std::pair<int32_t, uint32_t>> masks;
        uint32_t asked;
        int32_t reserved;
    };
    const Case cases[] = {
        {"all idle", {}, {}, {}, {}, 1, 0},
        {"first word busy", {{0, 63}}, {}, {}, {}, 1, 64},
        {"busy, blocked", {{0, 63}}, {}, {64}, {}, 1, 65},
        {"last of the span", {{0, 126}}, {}, {}, {}, 1, 127},
        {"next span", {{0, 127}}, {}, {}, {}, 1, kFirstSpan},
        {"freed again", {{0, 10}}, {3, 9}, {}, {}, 1, 3},
        {"mask not shared", {{0, 0}}, {}, {}, {{1, 2}}, 1, 2},
        {"only one shares the mask", {}, {}, {}, {{70, 2}}, 2, 70},
        {"mask sixteen", {}, {}, {0}, {}, 16, 1},
        {"all busy", {{0, kTotal - 1}}, {}, {}, {}, 1, -1},
        {"the one idle is blocked", {{0, kTotal - 2}}, {}, {kTotal - 1}, {}, 1, -1},
        {"no channel shares the mask", {}, {}, {}, {}, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t n = 0; n < kTotal; ++n) {
            Call(n)->SetStatus(QZ_CALL_IDLE);
            Call(n)->SetBlocked(0);
            tree.Channel(n)->SetReservationMask(CQZChannel::kDefaultReservationMask);
        }
        for (auto [first, last] : c.busy) {
            for (int32_t n = first; n <= last; ++n) Call(n)->SetStatus(QZ_CALL_CONNECTED);
        }
        for (int32_t n : c.freedAgain) Call(n)->SetStatus(QZ_CALL_IDLE);
        for (int32_t n : c.blocked) Call(n)->SetBlocked(1);
        for (auto [n, mask] : c.masks) tree.Channel(n)->SetReservationMask(mask);
        ExpectSetMatchesEveryCall();
        EXPECT_EQ(FirstEligible(c.asked), c.reserved);
        EXPECT_EQ(Reserve(c.asked), c.reserved);
        if (c.reserved >= 0) {
            EXPECT_EQ(Call(c.reserved)->GetStatus(), QZ_CALL_RESERVED);
        }
        ExpectSetMatchesEveryCall();
    }
}

// Calls in every state, channels closed and opened, blocks and masks, in a
// long random run: the set stays exact and each reservation takes the
// channel the walk over every channel takes.
TEST_F(SpanIdleSet, FollowsEveryStateChangeAndPicksAsTheWalkDoes) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int32_t> channel(0, kTotal - 1);
    std::uniform_int_distribution<int32_t> status(0, QZ_CALL_STATUS_COUNT - 1);
    std::uniform_int_distribution<int32_t> action(0, 9);
    for (int step = 0; step < 4000; ++step) {
        const int32_t n = channel(random);
        switch (action(random)) {
        case 0: tree.Channel(n)->Close(); break;
        case 1: tree.Channel(n)->Open(); break;
        case 2: Call(n)->SetBlocked(Call(n)->IsBlocked() == 0 ? 1 : 0); break;
        case 3: tree.Channel(n)->SetReservationMask(random() % 2 == 0 ? 2 : 17); break;
        case 4:
        case 5: {
            const uint32_t mask = random() % 3 == 0 ? 2 : 1;
            const int32_t expected = FirstEligible(mask);
            ASSERT_EQ(Reserve(mask), expected) << "step " << step;
            break;
        }
        default: Call(n)->SetStatus(status(random)); break;
        }
        if (step % 100 == 0) ExpectSetMatchesEveryCall();
    }
    ExpectSetMatchesEveryCall();
}

// Another thread frees a channel while the reservation tests channel 3 under
// its mutex: one the search has passed is found by the next reservation, one
// ahead of it by this one, as the walk over every channel would.
TEST_F(SpanIdleSet, AChannelFreedDuringASearchIsFound) {
    struct Case {
        int32_t freed;
        bool thirdBlocked;
        int32_t first;
        int32_t second;
    };
    const Case cases[] = {
        {1, false, 3, 1},
        {5, true, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freed);
        for (int32_t n = 0; n < kTotal; ++n) {
            Call(n)->SetBlocked(0);
            Call(n)->SetStatus(n < 6 && n != 3 ? QZ_CALL_CONNECTED : QZ_CALL_IDLE);
        }
        Call(3)->SetBlocked(c.thirdBlocked ? 1 : 0);
        auto* third = tree.Channel(3)->Call();
        bool freed = false;
        third->whileTestedForBlock = [&] {
            if (!std::exchange(freed, true)) {
                std::thread([&] { Call(c.freed)->SetStatus(QZ_CALL_IDLE); }).join();
            }
        };
        EXPECT_EQ(Reserve(1), c.first);
        EXPECT_EQ(Reserve(1), c.second);
        third->whileTestedForBlock = nullptr;
        ExpectSetMatchesEveryCall();
    }
}

// A channel whose last call's media stop has not run yet is passed over
// while any other channel fits, in this span or a later one, and taken when
// none does, so no call is refused for it.
TEST_F(SpanIdleSet, PassesOverAChannelWhoseMediaStopWaitsUnlessNoneElseFits) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> busy;
        std::vector<int32_t> stopping; // idle, their media stop still waiting
        std::vector<int32_t> blocked;
        std::vector<std::pair<int32_t, uint32_t>> masks;
        int32_t reserved;
    };
    const Case cases[] = {
        {"the next idle one", {}, {0}, {}, {}, 1},
        {"past several, across the word", {{0, 60}}, {61, 62, 63, 64}, {}, {}, 65},
        {"the next span's before this span's", {{0, 127}}, {5}, {}, {}, kFirstSpan},
        {"none else: the lowest of them", {{0, kTotal - 1}}, {7, kFirstSpan + 1}, {}, {}, 7},
        {"the other idle one is blocked", {{2, kTotal - 1}}, {0}, {1}, {}, 0},
        {"the other idle one has another mask", {{2, kTotal - 1}}, {0}, {}, {{1, 2}}, 0},
        {"blocked is never taken", {{1, kTotal - 1}}, {0}, {0}, {}, -1},
        {"no stop waits: the lowest idle", {{0, 3}}, {}, {}, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t n = 0; n < kTotal; ++n) {
            Call(n)->SetStatus(QZ_CALL_IDLE);
            Call(n)->SetBlocked(0);
            tree.Channel(n)->Call()->mediaStopPending = false;
            tree.Channel(n)->SetReservationMask(CQZChannel::kDefaultReservationMask);
        }
        for (auto [first, last] : c.busy) {
            for (int32_t n = first; n <= last; ++n) Call(n)->SetStatus(QZ_CALL_CONNECTED);
        }
        for (int32_t n : c.stopping) {
            Call(n)->SetStatus(QZ_CALL_IDLE);
            tree.Channel(n)->Call()->mediaStopPending = true;
        }
        for (int32_t n : c.blocked) Call(n)->SetBlocked(1);
        for (auto [n, mask] : c.masks) tree.Channel(n)->SetReservationMask(mask);
        EXPECT_EQ(Reserve(1), c.reserved);
        if (c.reserved >= 0) {
            EXPECT_EQ(Call(c.reserved)->GetStatus(), QZ_CALL_RESERVED);
        }
        ExpectSetMatchesEveryCall();
    }
}

// The same over boards: every board is searched for a settled channel
// before any waiting stop is taken; one board alone falls back on its own.
TEST(ReservationOverBoards, ASettledChannelOnALaterBoardComesFirst) {
    BuiltTree tree({0, {{2}, {2}}});
    ASSERT_TRUE(tree.server->Start());
    tree.Channel(0)->Call()->mediaStopPending = true;
    tree.Channel(1)->GetCallControl()->SetStatus(QZ_CALL_CONNECTED);
    EXPECT_EQ(tree.server->ReserveChannel(0, 1), tree.Channel(2));
    EXPECT_EQ(tree.server->ReserveChannelOnBoard(0, 0, 1), tree.Channel(0));
    tree.Channel(0)->GetCallControl()->SetStatus(QZ_CALL_IDLE);
    EXPECT_EQ(tree.server->ReserveChannel(0, 1), tree.Channel(3));
    EXPECT_EQ(tree.server->ReserveChannel(0, 1), tree.Channel(0));
    EXPECT_EQ(tree.server->ReserveChannel(0, 1), nullptr);
    tree.server->Stop();
}

TEST(SpanIdleSetLifetime, OpenedClosedAndUninitialisedChannels) {
    qztest::TestFactory factory({0, {}});
    CQZSIPSpan span;
    ASSERT_TRUE(span.Init());
    EXPECT_FALSE(span.IsMarkedIdle(0)); // built, not yet available
    EXPECT_EQ(span.ReserveIdleChannel(1), nullptr);
    ASSERT_TRUE(span.Start());
    EXPECT_TRUE(span.IsMarkedIdle(23));
    EXPECT_EQ(span.ReserveIdleChannel(1), span.GetChannel(0));
    span.Stop();
    EXPECT_FALSE(span.IsMarkedIdle(23));
    EXPECT_EQ(span.ReserveIdleChannel(1), nullptr);
    ASSERT_TRUE(span.Start());
    span.Uninit();
    EXPECT_FALSE(span.IsMarkedIdle(23));
    EXPECT_EQ(span.ReserveIdleChannel(1), nullptr);
    EXPECT_EQ(factory.Live(), 0);
}

} // namespace
