// The server's life: the single-server accessor, the object factory, the
// process priority at Init, the command server started and stopped while the
// command-server switch is on, Start and Stop over the channels, the server
// thread delivering relayed packets, and the neutral answers of the base.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "base/config.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "telephony/QZNetCmdServerAddress.h"
#include "telephony/qz_switch_rtp_packet.h"
#include "telephony/telephony_fakes.h"

namespace {

using namespace QZAPI;
using qztest::BuiltTree;

TEST(Server, TheConstructorRegistersTheSingleServer) {
    // Needs a process with no server left from an earlier test, since the constructor registers
    // the server in one global place and only its end clears that again.
    EXPECT_EQ(GetServer(), nullptr);
    {
        CQZServer server;
        EXPECT_EQ(GetServer(), &server);
        EXPECT_EQ(server.GetAudioFormat(), 7);
    }
    EXPECT_EQ(GetServer(), nullptr);
}

TEST(Server, FactoryObjectsOfTheWrongClassAreHandedBack) {
    qztest::TestFactory factory({0, {}});
    // Type 1 asked as a board: the factory's server is given back at once.
    EXPECT_EQ(CreateFactoryObjectAs<CQZBoard>(QZ_OBJECT_SERVER), nullptr);
    EXPECT_EQ(factory.Destroyed(QZ_OBJECT_SERVER), 1);
    // Asking for the wrong class must not leak: the object that was made has already gone back to
    // the factory, so none is live.
    EXPECT_EQ(factory.Live(), 0);
    EXPECT_EQ(CreateFactoryObject(999), nullptr);
    // A null object does not reach the factory, so its count of destroyed boards stays at 0.
    DestroyFactoryObject(QZ_OBJECT_BOARD, nullptr);
    EXPECT_EQ(factory.Destroyed(QZ_OBJECT_BOARD), 0);
}

TEST(Server, WithoutAFactoryCreateGivesNull) {
    SetObjectFactory(nullptr);
    EXPECT_EQ(GetObjectFactory(), nullptr);
    EXPECT_EQ(CreateFactoryObject(QZ_OBJECT_SERVER), nullptr);
    qz_object_factory empty; // no entries
    SetObjectFactory(&empty);
    EXPECT_EQ(CreateFactoryObject(QZ_OBJECT_SERVER), nullptr);
    // The registered pointer refers to a local object, so it has to be cleared before that object
    // goes out of scope.
    SetObjectFactory(nullptr);
}

TEST(Server, InitRaisesTheProcessPriorityAndFallsBackToHigh) {
    qztest::TestFactory factory({0, {{1}}});
    qztest::TestServer* server = factory.CreateServer();
    // Has to be set before Init, which is why the server is made by hand and not through
    // BuiltTree. It makes both priority requests fail, realtime and then high; each failure is
    // logged, and Init succeeds all the same.
    server->priorityResult = false;
    qztest::LogCapture log;
    EXPECT_TRUE(server->Init());
    EXPECT_EQ(server->priorityRequests,
              (std::vector<int32_t>{QZ_PROCESS_PRIORITY_REALTIME, QZ_PROCESS_PRIORITY_HIGH}));
    EXPECT_EQ(log.Count(QZ_LOG_ERROR, "Failed to set current process as REALTIME_PRIORITY_CLASS"),
              1u);
    EXPECT_EQ(log.Count(QZ_LOG_ERROR, "Cannot set process priority to HIGH_PRIORITY_CLASS"), 1u);
    server->Uninit();
    factory.DestroyServer(server);
}

TEST(Server, TheProcessPriorityStaysWhenTheSettingIsOff) {
    // Settings are global to the process, so the value is put back at the end for the tests that
    // follow.
    SetConfigString("qzsrv.set.process.priority", "0");
    qztest::TestFactory factory({0, {{1}}});
    qztest::TestServer* server = factory.CreateServer();
    EXPECT_TRUE(server->Init());
    EXPECT_TRUE(server->priorityRequests.empty());
    server->Uninit();
    factory.DestroyServer(server);
    SetConfigString("qzsrv.set.process.priority", "1");  // the default
}

TEST(Server, CommandServerFollowsTheSwitch) {
    // The switch is off until an address is set, and this test sets one without clearing it
    // afterwards. The first half can therefore be checked only in a process where nothing has set
    // an address yet.
    if (IsNetCmdServerEnabled()) {
        GTEST_SKIP() << "needs a process in which the command-server switch is still off";
    }
    qztest::FakeNetCmdServer cmdServer;
    {
        // The inner scopes end each tree's life before the stop count is read: the first tree
        // started no command server and so must stop none, the second started one and stops it
        // once.
        BuiltTree tree({0, {{1}}});
        EXPECT_TRUE(tree.initResult);
        EXPECT_TRUE(cmdServer.started.empty());
    }
    EXPECT_EQ(cmdServer.stops, 0);
    SetNetCmdServerAddress("127.0.0.1", 9230, 0);
    {
        BuiltTree tree({0, {{1}}});
        EXPECT_TRUE(tree.initResult);
        EXPECT_EQ(cmdServer.started, (std::vector<std::string>{"127.0.0.1:9230"}));
    }
    EXPECT_EQ(cmdServer.stops, 1);
}

TEST(Server, AFailingCommandServerFailsInit) {
    qztest::EventLines events;
    events.cmdServer.startResult = false;
    qztest::LogCapture log;
    BuiltTree tree({0, {{2}}});
    EXPECT_FALSE(tree.initResult);
    EXPECT_EQ(log.Count(QZ_LOG_ERROR, "Cannot start the command server"), 1u);
    EXPECT_EQ(tree.server->GetChannelCount(), 2); // the tree is still built and torn down
}

TEST(Server, StartOpensAndStopClosesEveryChannel) {
    BuiltTree tree({1, {{2}, {1}}});
    ASSERT_TRUE(tree.initResult);
    ASSERT_TRUE(tree.server->Start());
    EXPECT_TRUE(tree.server->IsActive());
    // The loop covers both boards, whose three channels are numbered 0 to 2 across them.
    for (int32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(tree.Channel(n)->GetCallControl()->GetStatus(), QZ_CALL_IDLE);
    }
    EXPECT_TRUE(tree.server->Stop());
    for (int32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(tree.Channel(n)->GetCallControl()->GetStatus(), QZ_CALL_NOT_AVAILABLE);
    }
}

// Makes a heap record for an event; the server that receives the event takes it over and frees it.
// The length is set apart from the payload so that a test can claim more or less than was copied,
// and the payload's terminating zero is not copied.
qz_switch_rtp_packet* NewPacket(const char* payload, int32_t length) {
    auto* packet = new qz_switch_rtp_packet;
    std::memcpy(packet->data, payload, std::strlen(payload));
    packet->length = length;
    std::strcpy(packet->sourceAddress, "192.0.2.9");
    packet->sourcePort = 4000;
    return packet;
}

TEST(Server, TheServerThreadHandsRelayedPacketsToTheirChannel) {
    BuiltTree tree({0, {{2}}});
    ASSERT_TRUE(tree.server->Start());
    TQZEvent event;
    event.code = QZ_EVENT_SWITCH_RTP_PACKET;
    // For this kind of event the id is the global number of the channel the packet is meant for.
    event.id = 1;
    event.data = NewPacket("abc", 3);
    ASSERT_TRUE(tree.server->PostEvent(event));
    event.id = 9; // no such channel: the record is freed all the same
    event.data = NewPacket("zz", 2);
    ASSERT_TRUE(tree.server->PostEvent(event));
    // The count, not the list: the server thread may be adding to it.
    EXPECT_TRUE(qztest::WaitUntil([&] { return tree.Channel(1)->relayed > 0; },
                                  std::chrono::seconds(10)));
    // Stop comes before the list is read, so that the server thread is no longer adding to it.
    tree.server->Stop();
    ASSERT_EQ(tree.Channel(1)->packets.size(), 1u);
    const qztest::TestChannel::RelayedPacket& packet = tree.Channel(1)->packets[0];
    EXPECT_EQ(std::string(packet.data.begin(), packet.data.end()), "abc");
    EXPECT_EQ(packet.sourceIP, "192.0.2.9");
    EXPECT_EQ(packet.sourcePort, 4000);
    EXPECT_TRUE(tree.Channel(0)->packets.empty());
}

// A record posted but never handled, here because the thread never ran, is
// freed with the server and never delivered (LeakSanitizer watches).
TEST(Server, RecordsStillQueuedAtTheEndAreFreed) {
    BuiltTree tree({0, {{1}}});
    TQZEvent event;
    event.code = QZ_EVENT_SWITCH_RTP_PACKET;
    event.id = 0;
    event.data = NewPacket("late", 4);
    // Start was not called, so no thread takes the record out and it stays queued until the tree
    // is destroyed.
    ASSERT_TRUE(tree.server->PostEvent(event));
    event.code = 0;  // another kind: its data is not the server's to free
    event.data = nullptr;
    ASSERT_TRUE(tree.server->PostEvent(event));
    tree.server->Stop();
    EXPECT_TRUE(tree.Channel(0)->packets.empty());
}

TEST(Server, RelayedPacketLengthsNeverPassTheRecord) {
    BuiltTree tree({0, {{1}}});
    struct Case {
        int32_t length;
        size_t delivered;
    };
    // A negative length delivers nothing, 256 fills the record exactly, and 100000 is cut to 256,
    // so that no read goes past the data. Calling OnEvent directly keeps the test on one thread.
    for (const Case c : {Case{-5, 0}, Case{256, 256}, Case{100000, 256}}) {
        TQZEvent event;
        event.code = QZ_EVENT_SWITCH_RTP_PACKET;
        event.data = NewPacket("x", c.length);
        tree.server->OnEvent(event);
        EXPECT_EQ(tree.Channel(0)->packets.back().data.size(), c.delivered) << c.length;
    }
    TQZEvent other;
    other.code = 0x2F00;
    tree.server->OnEvent(other); // ignored
    EXPECT_EQ(tree.Channel(0)->packets.size(), 3u);
}

TEST(Server, NeutralAnswersOfTheBase) {
    CQZServer server;
    EXPECT_EQ(server.GetDetectedNATType(), -1);
    EXPECT_STREQ(server.GetMappedPublicSIPIPAddress().GetString(), "");
    EXPECT_EQ(server.GetMappedPublicSIPIPPort(), 0);
    // Starting from 5 shows that the base writes both outputs and does not merely leave them
    // alone.
    int32_t status = 5;
    int32_t regTime = 5;
    server.GetSIPAccountRegStatus(0, &status, &regTime);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(regTime, 0);
    EXPECT_EQ(server.SIPAccountAdd("d", "u", "x", "p", "a", "pw", 3600, 1, 1, 10, 1), 0u);
    EXPECT_EQ(server.SIPAccountCount(), 0);
    EXPECT_EQ(server.SIPAccountIndex(1), -1);
    EXPECT_STREQ(server.SIPAccountGet(0, 1).GetString(), "");
    EXPECT_EQ(server.GetLocalDSP(0), nullptr);
    EXPECT_EQ(server.StartDXAudio(0), 0);
    EXPECT_EQ(server.ProxyConnectCallSessions(0, 1, 0, 0, 2, 1), 0);
    EXPECT_TRUE(server.LoadHardwareConfig(""));
    EXPECT_TRUE(server.UnloadHardwareConfig(""));
    EXPECT_EQ(server.GetBoardCount(), 0);
    EXPECT_EQ(server.GetChannel(0), nullptr);
    EXPECT_EQ(server.ReserveChannel(0, 1), nullptr);
}

} // namespace
