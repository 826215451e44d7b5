// The owner of a loopback peer's socket, looked up from the accepted end.
#include <gtest/gtest.h>
#include <unistd.h>

#include "api/NetCmdPeerUser.h"
#include "base/CTCPSocket.h"
#include "support/LoopbackPeer.h"

namespace {

TEST(NetCmdPeerUser, FindsTheUserOfAPeerOfThisProcess) {
    QZAPI::CTCPSocket listener;
    QZAPI::CTCPSocket accepted;
    ASSERT_TRUE(listener.Create() && listener.Bind(0, "127.0.0.1") && listener.Listen(1));
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_TRUE(listener.GetLocalAddress(address, port));
    qztest::TcpPeer peer(port);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(qztest::WaitUntil([&] { return listener.Accept(accepted); }));

    EXPECT_EQ(QZAPI::LookUpLoopbackPeerUser(accepted), ::geteuid());
    EXPECT_TRUE(QZAPI::IsPeerOfOwnUser(accepted));
}

TEST(NetCmdPeerUser, ASocketWithoutPeerIsRefused) {
    QZAPI::CTCPSocket unconnected;
    ASSERT_TRUE(unconnected.Create());
    EXPECT_FALSE(QZAPI::LookUpLoopbackPeerUser(unconnected).has_value());
    EXPECT_FALSE(QZAPI::IsPeerOfOwnUser(unconnected));
}

} // namespace
