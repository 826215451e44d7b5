// Conference rooms of the server: creation, start and stop, and the routes of
// channels and of the local sound card into and out of them.
#include <gtest/gtest.h>

#include "base/config.h"
#include "telephony/telephony_fakes.h"

namespace {

using namespace QZAPI;
using qztest::BuiltTree;
using qztest::FakeDSP;
using qztest::TestChannel;

// Builds one board with channels 0 and 1, and two rooms at room indexes 0 and 1; the tests route
// channel 1. RouteToConference takes the room, the member (-1 for the local sound card) and the
// mode: 1 joins, 2 only listens, 0 leaves.
class Conference : public ::testing::Test {
  protected:
    Conference() : tree({0, {{2}}}), channel(tree.Channel(1)) {
        roomA = static_cast<FakeDSP*>(tree.server->CreateConferenceRoom());
        roomB = static_cast<FakeDSP*>(tree.server->CreateConferenceRoom());
    }

    BuiltTree tree;
    TestChannel* channel;
    FakeDSP* roomA = nullptr;
    FakeDSP* roomB = nullptr;
};

TEST_F(Conference, CreatedRoomsAreAppendedAndStartedAt20Ms) {
    ASSERT_NE(roomA, nullptr);
    EXPECT_EQ(tree.server->GetConferenceRoomCount(), 2);
    EXPECT_EQ(tree.server->GetConferenceRoom(0), roomA);
    EXPECT_EQ(tree.server->GetConferenceRoom(1), roomB);
    EXPECT_EQ(tree.server->GetConferenceRoom(2), nullptr);
    EXPECT_EQ(tree.server->GetConferenceRoom(-1), nullptr);
    // A room made by CreateConferenceRoom is running already; period holds its interval and falls
    // to 0 when the room is stopped.
    EXPECT_EQ(roomB->period, 20);
    EXPECT_TRUE(tree.server->StopConferenceRoom(1));
    EXPECT_EQ(roomB->period, 0);
    EXPECT_TRUE(tree.server->StartConferenceRoom(1));
    EXPECT_EQ(roomB->period, 20);
    EXPECT_FALSE(tree.server->StartConferenceRoom(2));
    EXPECT_FALSE(tree.server->StopConferenceRoom(-1));
}

TEST_F(Conference, JoiningAnotherRoomLeavesTheFirst) {
    ASSERT_TRUE(tree.server->RouteToConference(roomA, 1, 1));
    EXPECT_EQ(channel->GetConferenceRoom(), roomA);
    EXPECT_EQ(channel->GetPartnerDSP(), roomA);
    // Names the room by its index, so 1 is roomB. The channel drops its connection to roomA first,
    // which explains the disconnect between the two connects.
    ASSERT_TRUE(tree.server->SetChanInConference(1, 1, 1));
    EXPECT_EQ(channel->operations, (std::vector<std::string>{"DuplexConnectDSP", "DuplexDisconnect",
                                                             "DuplexConnectDSP"}));
    EXPECT_EQ(channel->GetConferenceRoom(), roomB);
    EXPECT_EQ(channel->GetPartnerDSP(), roomB);
}

TEST_F(Conference, ListeningAfterJoiningLeavesFirst) {
    ASSERT_TRUE(tree.server->RouteToConference(roomA, 1, 1));
    ASSERT_TRUE(tree.server->RouteToConference(roomA, 1, 2));
    EXPECT_EQ(channel->operations,
              (std::vector<std::string>{"DuplexConnectDSP", "DuplexDisconnect"}));
    // Listening is recorded on the room, with the channel's DSP as the other side, while joining
    // goes through the channel's own operations. That is why the channel's list stays at two
    // entries and the room's list begins here.
    ASSERT_EQ(roomA->routes.size(), 1u);
    EXPECT_EQ(roomA->routes[0].operation, "HalfConnect");
    EXPECT_EQ(roomA->routes[0].other, channel->GetDSP());
    EXPECT_TRUE(channel->IsHalfConnected());
    EXPECT_EQ(channel->GetPartnerDSP(), roomA);

    ASSERT_TRUE(tree.server->RouteToConference(roomA, 1, 0));
    // Leaving undoes the kind of route in place: a listener gets HalfDisconnect, and the partner
    // and the room are both forgotten.
    ASSERT_EQ(roomA->routes.size(), 2u);
    EXPECT_EQ(roomA->routes[1].operation, "HalfDisconnect");
    EXPECT_FALSE(channel->IsHalfConnected());
    EXPECT_EQ(channel->GetPartnerDSP(), nullptr);
    EXPECT_EQ(channel->GetConferenceRoom(), nullptr);
}

TEST_F(Conference, LeavingWithoutARouteForgetsTheRoom) {
    channel->SetConferenceRoom(roomA); // a join the DSP refused leaves no route
    ASSERT_TRUE(tree.server->RouteToConference(roomA, 1, 0));
    EXPECT_EQ(channel->GetConferenceRoom(), nullptr);
    // With no partner there is nothing to disconnect, so leaving succeeds and only clears the
    // remembered room.
    EXPECT_TRUE(channel->operations.empty());
}

TEST_F(Conference, MissingRoomOrMemberFails) {
    EXPECT_FALSE(tree.server->RouteToConference(nullptr, 1, 1));
    EXPECT_FALSE(tree.server->SetChanInConference(5, 1, 1));
    // The tree has channels 0 and 1, so member 2 is the first number past the end.
    EXPECT_FALSE(tree.server->RouteToConference(roomA, 2, 1));
    EXPECT_FALSE(tree.server->RouteToConference(roomA, -1, 1)); // no local sound DSP
    EXPECT_TRUE(tree.server->RouteToConference(roomA, 1, 7));   // unknown mode: nothing
    EXPECT_TRUE(channel->operations.empty());
}

TEST_F(Conference, LocalSoundCardRoutes) {
    FakeDSP* local = tree.server->AddLocalDSP();
    ASSERT_TRUE(tree.server->RouteToConference(roomA, -1, 1));
    ASSERT_TRUE(tree.server->RouteToConference(roomA, -1, 2));
    ASSERT_TRUE(tree.server->RouteToConference(roomA, -1, 0));
    std::vector<std::string> operations;
    for (const FakeDSP::Route& route : roomA->routes) {
        EXPECT_EQ(route.other, local);
        operations.push_back(route.operation);
    }
    // Unlike a channel, the sound card is not disconnected when it goes from joining to listening.
    // Leaving therefore undoes both kinds of route, yet audio is started once per route and
    // stopped once in all.
    EXPECT_EQ(operations, (std::vector<std::string>{"DuplexConnect", "HalfConnect",
                                                    "DuplexDisconnect", "HalfDisconnect"}));
    EXPECT_EQ(tree.server->dxAudio, (std::vector<std::string>{"Start -1", "Start -1", "Stop -1"}));
}

TEST_F(Conference, UninitDeletesTheRooms) {
    tree.server->Uninit();
    EXPECT_EQ(tree.server->GetConferenceRoomCount(), 0);
    EXPECT_EQ(tree.server->GetConferenceRoom(0), nullptr);
}

// Restores a setting of the global store when the test ends.
class ScopedSetting {
  public:
    ScopedSetting(const char* key, const char* value) : m_key(key) {
        SetConfigString(key, value);
    }
    ~ScopedSetting() { SetConfigString(m_key, "0"); }  // the default of the keys used here

  private:
    // Only the pointer is kept, so the key must outlive this object, as a string literal does.
    const char* m_key;
};

TEST(ConferenceConfigured, InitBuildsTheConfiguredRoomsStopped) {
    // Must stand before the tree, which runs Init while it is constructed and needs the count by
    // then. Locals are destroyed in reverse order, so the setting is restored after the tree is
    // gone.
    ScopedSetting rooms("qzsrv.sip.conference.room", "3");
    BuiltTree tree({0, {{1}}});
    ASSERT_TRUE(tree.initResult);
    ASSERT_EQ(tree.server->GetConferenceRoomCount(), 3);
    for (int32_t index = 0; index < 3; ++index) {
        EXPECT_EQ(static_cast<FakeDSP*>(tree.server->GetConferenceRoom(index))->period, 0);
    }
    // Rooms added later go behind the configured ones, here at index 3, and unlike those they are
    // started at once.
    FakeDSP* fourth = static_cast<FakeDSP*>(tree.server->CreateConferenceRoom());
    EXPECT_EQ(tree.server->GetConferenceRoom(3), fourth);
    EXPECT_EQ(fourth->period, 20);
}

TEST(ConferenceConfigured, NoRoomsForANegativeCount) {
    ScopedSetting rooms("qzsrv.sip.conference.room", "-4");
    BuiltTree tree({0, {{1}}});
    EXPECT_EQ(tree.server->GetConferenceRoomCount(), 0);
}

TEST(ConferenceBase, TheBaseServerMakesNoRoom) {
    qztest::TestFactory factory({0, {}});
    CQZServer server;
    EXPECT_EQ(server.CreateConferenceRoom(), nullptr);
    EXPECT_EQ(server.GetConferenceRoomCount(), 0);
}

} // namespace
