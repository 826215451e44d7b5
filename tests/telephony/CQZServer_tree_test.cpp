// The server's tree: building through the factory, the global numbering of
// spans and channels, the table limits, failures while building, look-ups,
// blocking and reservation. Routing and the server thread are tested
// elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/log_capture.h"
#include "telephony/CQZSIPSpan.h"
#include "telephony/telephony_fakes.h"

namespace {

using namespace QZAPI;
using qztest::BuiltTree;
using qztest::TestChannel;
using qztest::TreeShape;

struct Position {
    int32_t board;
    int32_t span;
    int32_t channel;
};

// Climbs from the channel to its span and board without testing either for null, so it needs a
// channel that belongs to a built tree.
Position PositionOf(const CQZChannel* channel) {
    return {channel->GetBoard()->GetIndex(), channel->GetSpan()->GetIndex(), channel->GetIndex()};
}

TEST(ServerTree, OneBoardOfOneSpanOfTwoChannels) {
    BuiltTree tree({0, {{2}}});
    ASSERT_TRUE(tree.initResult);
    EXPECT_EQ(tree.server->GetBoardCount(), 1);
    EXPECT_EQ(tree.server->GetSpanCount(), 1);
    EXPECT_EQ(tree.server->GetChannelCount(), 2);
    EXPECT_EQ(tree.server->GetSpan(0)->GetGlobalNumber(), 0);
    EXPECT_EQ(tree.Channel(0)->GetGlobalNumber(), 0);
    EXPECT_EQ(tree.Channel(1)->GetGlobalNumber(), 1);
}

TEST(ServerTree, TwoBoardsNumberOnFromTheFirst) {
    BuiltTree tree({0, {{2}, {2}}});
    ASSERT_TRUE(tree.initResult);
    ASSERT_EQ(tree.server->GetChannelCount(), 4);
    // The first board takes numbers 0 and 1, so global number 2 is the first channel of the second
    // board. Indexes within the parents start again at 0 there.
    const Position third = PositionOf(tree.Channel(2));
    EXPECT_EQ(third.board, 1);
    EXPECT_EQ(third.span, 0);
    EXPECT_EQ(third.channel, 0);
}

TEST(ServerTree, ManyBoardsAndSpansNumberChannelsGlobally) {
    // Two generic boards, then two SIP boards, spans of uneven sizes.
    BuiltTree tree({2, {{3, 1}, {2}, {1, 4, 2}, {5}}});
    ASSERT_TRUE(tree.initResult);
    const std::vector<Position> expected = {
        {0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 1, 0},                                  // board 0
        {1, 0, 0}, {1, 0, 1},                                                        // board 1
        {2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 1, 2}, {2, 1, 3}, {2, 2, 0}, {2, 2, 1}, // board 2
        {3, 0, 0}, {3, 0, 1}, {3, 0, 2}, {3, 0, 3}, {3, 0, 4},                       // board 3
    };
    ASSERT_EQ(tree.server->GetChannelCount(), static_cast<int32_t>(expected.size()));
    for (int32_t n = 0; n < static_cast<int32_t>(expected.size()); ++n) {
        SCOPED_TRACE(n);
        const CQZChannel* channel = tree.server->GetChannel(n);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->GetGlobalNumber(), n);
        const Position at = PositionOf(channel);
        EXPECT_EQ(at.board, expected[n].board);
        EXPECT_EQ(at.span, expected[n].span);
        EXPECT_EQ(at.channel, expected[n].channel);
    }
    ASSERT_EQ(tree.server->GetSpanCount(), 7);
    for (int32_t n = 0; n < 7; ++n) {
        EXPECT_EQ(tree.server->GetSpan(n)->GetGlobalNumber(), n);
    }
    // Spans number on in the same way: 0 and 1 on board 0, 2 on board 1, 3 to 5 on board 2 and 6
    // on board 3, so span 4 is on board 2.
    EXPECT_EQ(tree.server->GetSpan(4)->GetBoard()->GetIndex(), 2);
    EXPECT_EQ(tree.server->GetBoard(0)->GetBoardKind(), 0);
    EXPECT_EQ(tree.server->GetBoard(2)->GetBoardKind(), 10);
    EXPECT_EQ(tree.factory.Created(QZ_OBJECT_BOARD), 2);
    EXPECT_EQ(tree.factory.Created(QZ_OBJECT_SIP_BOARD), 2);
}

TEST(ServerTree, NumbersOutsideTheTreeFindNothing) {
    BuiltTree tree({0, {{2}, {1}}});
    for (int32_t n : {-1, 3, 1000, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(tree.server->GetChannel(n), nullptr) << n;
        EXPECT_EQ(tree.server->GetBoard(n), nullptr) << n;
    }
    EXPECT_EQ(tree.server->GetSpan(2), nullptr);
    EXPECT_EQ(tree.server->GetSpan(-1), nullptr);
    EXPECT_EQ(tree.server->GetBoard(0)->GetSpan(1), nullptr);
    EXPECT_EQ(tree.server->GetBoard(0)->GetChannel(2), nullptr);
    EXPECT_EQ(tree.server->GetBoard(0)->GetSpan(0)->GetChannel(-1), nullptr);
}

TEST(ServerTree, CountsAboveTheTableLimitsAreRefused) {
    struct Case {
        const char* name;
        TreeShape shape;
        const char* logText;
        // How many channels exist once Init has given up. A count over the limit is refused before
        // any channel under it is made, so only what came earlier remains: in the last case, the
        // single channel of the first board.
        int builtChannels;
    };
    const std::vector<Case> cases = {
        {"boards", {513, std::vector<std::vector<int32_t>>(513, {1})}, "at most 512", 0},
        {"spans", {0, {std::vector<int32_t>(257, 1)}}, "at most 256 per board", 0},
        {"channels", {0, {{1}, {129}}}, "at most 128 per span", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qztest::LogCapture log;
        BuiltTree tree(c.shape);
        EXPECT_FALSE(tree.initResult);
        EXPECT_EQ(log.Count(QZ_LOG_ERROR, c.logText), 1u);
        EXPECT_EQ(tree.factory.Created(QZ_OBJECT_CHANNEL), c.builtChannels);
        EXPECT_EQ(tree.server->GetChannelCount(), c.builtChannels);
    }
}

TEST(ServerTree, ExactlyTheLimitsAreBuilt) {
    // The first board has 256 empty spans and the second has one span of 128. Empty spans use up
    // span numbers but no channel numbers, so the last channel is 127 although there are 257
    // spans.
    BuiltTree tree({0, {std::vector<int32_t>(256, 0), {128}}});
    EXPECT_TRUE(tree.initResult);
    EXPECT_EQ(tree.server->GetSpanCount(), 257);
    EXPECT_EQ(tree.server->GetChannelCount(), 128);
    EXPECT_EQ(tree.Channel(127)->GetGlobalNumber(), 127);
}

TEST(ServerTree, AFailingSecondBoardStillNumbersWhatExists) {
    qztest::TestFactory factory({0, {{2}, {2}, {2}}});
    // The second argument is the number of creations that succeed first, so 1 makes the second
    // board fail. All three are SIP boards, because the shape's leading 0 means no generic ones.
    factory.FailCreation(QZ_OBJECT_SIP_BOARD, 1);
    qztest::TestServer* server = factory.CreateServer();
    EXPECT_FALSE(server->Init());
    EXPECT_EQ(server->GetBoardCount(), 1);
    ASSERT_EQ(server->GetChannelCount(), 2);
    EXPECT_EQ(server->GetChannel(1)->GetGlobalNumber(), 1);
    EXPECT_EQ(server->GetChannel(2), nullptr);
    EXPECT_EQ(server->ReserveChannel(0, 1), nullptr); // nothing started yet, nothing idle
    server->Uninit();
    factory.DestroyServer(server);
    EXPECT_EQ(factory.Live(), 0);
}

TEST(ServerTree, AChannelFailingMidSpanLeavesEveryWalkSafe) {
    qztest::TestFactory factory({0, {{4}, {2}}});
    factory.FailCreation(QZ_OBJECT_CHANNEL, 2); // the third channel of the first span
    qztest::TestServer* server = factory.CreateServer();
    EXPECT_FALSE(server->Init());
    // The half-built board stays in the tree and the second board is not added. Counts cover the
    // two channels that exist, so look-ups, blocking, Start and Stop must end there and not at the
    // configured four.
    EXPECT_EQ(server->GetBoardCount(), 1);
    EXPECT_EQ(server->GetChannelCount(), 2);
    EXPECT_EQ(server->GetChannel(2), nullptr);
    EXPECT_EQ(server->FindChannelByConnection(0, 5), nullptr);
    server->SetChannelBlocked(-1, 1);
    EXPECT_TRUE(server->Start());
    EXPECT_TRUE(server->Stop());
    server->Uninit();
    factory.DestroyServer(server);
    EXPECT_EQ(factory.Live(), 0);
}

TEST(ServerTree, WithoutAFactoryNothingIsBuilt) {
    qztest::TestFactory factory({0, {{2}}});
    qztest::TestServer* server = factory.CreateServer();
    // The factory is taken away after it has made the server, so Init finds nothing to build with.
    // The server is then deleted directly and not handed back through the factory.
    SetObjectFactory(nullptr);
    EXPECT_FALSE(server->Init());
    EXPECT_EQ(server->GetBoardCount(), 0);
    server->Uninit();
    delete server;
}

TEST(ServerTree, BuiltCountsServeLookUpsAfterTheConfigurationChanges) {
    BuiltTree tree({0, {{2}}});
    // The shape now asks for eight channels, but look-ups go by what was built; going by the
    // configuration would reach for channels that do not exist.
    tree.factory.shape.boards[0][0] = 5;
    tree.factory.shape.boards.push_back({3});
    EXPECT_EQ(tree.server->GetChannelCount(), 2);
    EXPECT_EQ(tree.server->GetSpanCount(), 1);
    EXPECT_EQ(tree.server->GetChannel(2), nullptr);
}

TEST(ServerTree, UninitDestroysTheWholeTreeThroughTheFactory) {
    qztest::TestFactory factory({1, {{2, 1}, {3}}});
    qztest::TestServer* server = factory.CreateServer();
    ASSERT_TRUE(server->Init());
    EXPECT_EQ(factory.Live(), 1 + 2 + 3 + 6 + 6); // server, boards, spans, channels, calls
    EXPECT_TRUE(server->Uninit());
    EXPECT_EQ(server->GetBoardCount(), 0);
    EXPECT_EQ(server->GetChannelCount(), 0);
    // One generic and one SIP board were built, and each has to go back under the type it was
    // created as.
    EXPECT_EQ(factory.Destroyed(QZ_OBJECT_BOARD), 1);
    EXPECT_EQ(factory.Destroyed(QZ_OBJECT_SIP_BOARD), 1);
    EXPECT_EQ(factory.Destroyed(QZ_OBJECT_CALL_CONTROL), 6);
    factory.DestroyServer(server);
    EXPECT_EQ(factory.Live(), 0);
}

TEST(ServerTree, SIPSpanBuildsTwentyFourSIPChannels) {
    qztest::TestFactory factory({0, {}});
    // The span stands alone, with no board or server, and the count of 24 comes from the class
    // itself, since the factory's shape is empty. Uninit has to run while the factory still
    // exists, as the channels go back to it.
    CQZSIPSpan span;
    ASSERT_TRUE(span.Init());
    EXPECT_EQ(span.GetBuiltChannelCount(), 24);
    EXPECT_EQ(factory.Created(QZ_OBJECT_SIP_CHANNEL), 24);
    EXPECT_EQ(span.GetChannel(23)->GetIndex(), 23);
    span.Uninit();
    EXPECT_EQ(factory.Destroyed(QZ_OBJECT_SIP_CHANNEL), 24);
    EXPECT_EQ(factory.Live(), 0);
}

TEST(ServerTree, FindChannelByConnectionFollowsBoardKindAndOrder) {
    BuiltTree tree({1, {{2}, {2}, {2}}});
    tree.Channel(1)->GetCallControl()->SetConnectionId(77);
    tree.Channel(3)->GetCallControl()->SetConnectionId(42);
    tree.Channel(5)->GetCallControl()->SetConnectionId(42); // not expected, but possible
    EXPECT_EQ(tree.server->FindChannelByConnection(0, 77), tree.Channel(1));
    // Channel 1 is on the generic board, so a search of kind 10 must not find it even though the
    // connection matches.
    EXPECT_EQ(tree.server->FindChannelByConnection(10, 77), nullptr);
    // Channels 3 and 5 both carry 42, and the lower number wins because the search goes in order.
    EXPECT_EQ(tree.server->FindChannelByConnection(10, 42), tree.Channel(3));
    EXPECT_EQ(tree.server->FindChannelByConnection(10, 43), nullptr);
    // 0 is "no dialog": it names none of the idle calls.
    EXPECT_EQ(tree.server->FindChannelByConnection(10, 0), nullptr);
}

TEST(ServerTree, SetChannelBlockedSetsOneOrAll) {
    BuiltTree tree({0, {{2}, {1}}});
    tree.server->SetChannelBlocked(1, 1);
    EXPECT_EQ(tree.Channel(0)->GetCallControl()->IsBlocked(), 0);
    EXPECT_EQ(tree.Channel(1)->GetCallControl()->IsBlocked(), 1);
    tree.server->SetChannelBlocked(-1, 1);
    for (int32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(tree.Channel(n)->GetCallControl()->IsBlocked(), 1);
    }
    tree.server->SetChannelBlocked(7, 0); // no such channel: nothing
    tree.server->SetChannelBlocked(-1, 0);
    EXPECT_EQ(tree.Channel(2)->GetCallControl()->IsBlocked(), 0);
}

// Reservation needs open (idle) calls: the server is started.
class Reservation : public ::testing::Test {
  protected:
    // Start opens each call and so makes it idle, which is what a reservation looks for. Channels
    // 0 and 1 are on a generic board, 2 and 3 on a SIP board, and 4 on a second SIP board.
    Reservation() : tree({1, {{2}, {2}, {1}}}) { EXPECT_TRUE(tree.server->Start()); }
    ~Reservation() override { tree.server->Stop(); }

    int32_t Status(int32_t n) const { return tree.Channel(n)->GetCallControl()->GetStatus(); }

    BuiltTree tree;
};

TEST_F(Reservation, KindZeroTakesTheFirstIdleUnblockedMatchingChannel) {
    tree.server->SetChannelBlocked(0, 1);
    // A mask of 2 shares no bit with the requested 1, and channel 0 is blocked, so the search
    // passes both. Kind 0 accepts boards of any kind, which lets it go on to the SIP boards.
    tree.Channel(1)->SetReservationMask(2);
    CQZChannel* reserved = tree.server->ReserveChannel(0, 1);
    EXPECT_EQ(reserved, tree.Channel(2)); // the first channel of the second board
    EXPECT_EQ(Status(2), QZ_CALL_RESERVED);
    EXPECT_EQ(tree.server->ReserveChannel(0, 1), tree.Channel(3));
    EXPECT_EQ(tree.server->ReserveChannel(0, 1), tree.Channel(4));
    EXPECT_EQ(tree.server->ReserveChannel(0, 1), nullptr);
}

TEST_F(Reservation, MaskSeventeenMatchesOneAndSixteenNotTwo) {
    EXPECT_EQ(tree.server->ReserveChannel(0, 2), nullptr);
    // 17 & 2 is 0, but 17 & 16 is 16, so this request matches. Channel 0 is then reserved, and the
    // next request gets channel 1.
    EXPECT_EQ(tree.server->ReserveChannel(0, 16), tree.Channel(0));
    EXPECT_EQ(tree.server->ReserveChannel(0, 1), tree.Channel(1));
}

TEST_F(Reservation, NothingQualifiesNothingChanges) {
    tree.server->SetChannelBlocked(-1, 1);
    tree.server->SetChannelBlocked(4, 0);
    // The one unblocked channel is made busy, so each channel fails for one reason or the other: 0
    // to 3 by the block, 4 by its state.
    tree.Channel(4)->GetCallControl()->SetStatus(QZ_CALL_CONNECTED);
    qztest::LogCapture log;
    EXPECT_EQ(tree.server->ReserveChannel(0, 1), nullptr);
    for (int32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(Status(n), QZ_CALL_IDLE);
    }
    EXPECT_EQ(Status(4), QZ_CALL_CONNECTED);
    EXPECT_FALSE(log.Contains("Call status changed!"));
}

TEST_F(Reservation, BoardKindSelectsTheBoards) {
    EXPECT_EQ(tree.server->ReserveChannel(10, 1), tree.Channel(2));
    EXPECT_EQ(tree.server->ReserveChannel(0, 1), tree.Channel(0));
    EXPECT_EQ(tree.server->ReserveChannel(3, 1), nullptr);
}

TEST_F(Reservation, OnOneBoard) {
    EXPECT_EQ(tree.server->ReserveChannelOnBoard(2, 0, 1), tree.Channel(4));
    EXPECT_EQ(tree.server->ReserveChannelOnBoard(2, 10, 1), nullptr); // now busy
    EXPECT_EQ(tree.server->ReserveChannelOnBoard(0, 10, 1), nullptr); // kind differs
    EXPECT_EQ(tree.server->ReserveChannelOnBoard(3, 0, 1), nullptr);  // no such board
    EXPECT_EQ(tree.server->ReserveChannelOnBoard(-1, 0, 1), nullptr);
    EXPECT_EQ(tree.server->ReserveChannelOnBoard(1, 10, 1), tree.Channel(2));
}

// A channel in a call whose mutex another thread holds (its span thread on
// a frame tick) is passed over at once: the next idle channel is reserved
// without waiting for that mutex.
TEST_F(Reservation, PassesOverABusyChannelWhoseMutexIsHeld) {
    tree.Channel(0)->GetCallControl()->SetStatus(QZ_CALL_CONNECTED);
    std::promise<void> held;
    std::promise<void> done;
    std::thread holder([&] {
        CMutexLock lock(tree.Channel(0)->GetChannelMutex());
        // Signals only once the lock is held; without this the reservation could run before the
        // mutex is taken and would prove nothing.
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    // Runs on its own thread so that a reservation stuck on the mutex shows as a time-out after 5
    // seconds and not as a hanging test.
    auto reserved = std::async(std::launch::async, [&] { return tree.server->ReserveChannel(0, 1); });
    const bool inTime = reserved.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // The holder is released and joined before the assertion that can return early: destroying a
    // joinable std::thread ends the program, and the async future's destructor would wait for a
    // reservation still blocked on the mutex.
    done.set_value();
    holder.join();
    ASSERT_TRUE(inTime);
    EXPECT_EQ(reserved.get(), tree.Channel(1));
    EXPECT_EQ(Status(0), QZ_CALL_CONNECTED);
}

TEST_F(Reservation, LogsTheChangeOnceAndRunsNoHook) {
    qztest::LogCapture log;
    qztest::TestChannel* channel = tree.Channel(0);
    // Start has already run the idle hook on this call, so the counts are cleared to show the
    // reservation alone.
    channel->Call()->ClearCounts();
    ASSERT_EQ(tree.server->ReserveChannel(0, 1), channel);
    EXPECT_EQ(log.Count(QZ_LOG_INFO, "Call status changed! QZ_CALL_IDLE ---> QZ_CALL_RESERVED"),
              1u);
    EXPECT_EQ(channel->Call()->TotalHooks(), 0);
}

} // namespace
