// The environment's command client against the engine's command server, both
// in this process over loopback: commands go out, event lines come back as
// receiver calls on the client thread, which also drains the receiver's own
// event queue.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/netcmd_transport.h"
#include "support/LoopbackPeer.h"
#include "support/NetCmdEngine.h"
#include "support/RecordingReceiver.h"

namespace {

using Calls = std::vector<std::string>;

TEST(NetCmdClient, DrivesAChannelAndReceivesItsEvents) {
    qztest::NetCmdEngine engine;
    ASSERT_TRUE(engine.Started());
    qztest::RecordingReceiver receiver;
    EXPECT_FALSE(QZAPI::IsCmdClientConnected());
    ASSERT_TRUE(QZAPI::ConnectCmdClient("127.0.0.1", engine.Port()));
    ASSERT_TRUE(qztest::WaitUntil([] { return QZAPI::IsCmdClientConnected(); }));

    QZAPI::SendCmdLine(0, "Make CH 1|Caller a|Callee b\n");
    QZAPI::SendCmdLine(0, "Make CH 5|Callee b\nGetStatus\n");
    // The answer for channel 5, outside the tree, still reaches its sender.
    ASSERT_TRUE(receiver.WaitForCalls(4));
    EXPECT_EQ(receiver.Calls(), (Calls{"Dialing ch=1 caller=\"a\" callee=\"b\"", "Connected ch=1",
                                       "Error ch=5 reason=100001",
                                       "Status first=0 last=1 status=0"}));

    QZAPI::TQZEvent event;
    event.code = 0x2001;
    ASSERT_TRUE(receiver.PostEvent(event));
    ASSERT_TRUE(receiver.WaitForCalls(5));
    EXPECT_EQ(receiver.Calls().back(), "OnEvent 8193");

    EXPECT_TRUE(QZAPI::DisconnectCmdClient(500));
    EXPECT_FALSE(QZAPI::IsCmdClientConnected());
    QZAPI::SendCmdLine(0, "GetStatus\n"); // without a client: nothing happens
    EXPECT_TRUE(QZAPI::DisconnectCmdClient(500));
}

TEST(NetCmdClient, ConnectingToNoServerLeavesTheClientDisconnected) {
    const uint16_t port = qztest::UnusedTcpPort();
    // The connection starts; the refusal comes later on the client thread.
    EXPECT_TRUE(QZAPI::ConnectCmdClient("127.0.0.1", port));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(QZAPI::IsCmdClientConnected());
    EXPECT_TRUE(QZAPI::DisconnectCmdClient(500));
}

} // namespace
