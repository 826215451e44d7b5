// The owner of a loopback peer's socket, looked up from the accepted end.
#include <gtest/gtest.h>
#include <unistd.h>

#include "api/NetCmdPeerUser.h"
#include "base/CTCPSocket.h"
#include "support/AcceptedConnection.h"

namespace {

// Both ends of the connection are opened by this process, so the owner found must be its own
// effective user.
TEST(NetCmdPeerUser, FindsTheUserOfAPeerOfThisProcess) {
    qztest::AcceptedConnection connection;
    ASSERT_TRUE(connection.ok);
    const QZAPI::CTCPSocket& accepted = connection.accepted;

    EXPECT_EQ(QZAPI::LookUpLoopbackPeerUser(accepted), ::geteuid());
    EXPECT_TRUE(QZAPI::IsPeerOfOwnUser(accepted));
}

// The socket is created but never connected. Without a peer the lookup gives no user, and the
// check must then answer false.
TEST(NetCmdPeerUser, ASocketWithoutPeerIsRefused) {
    QZAPI::CTCPSocket unconnected;
    ASSERT_TRUE(unconnected.Create());
    EXPECT_FALSE(QZAPI::LookUpLoopbackPeerUser(unconnected).has_value());
    EXPECT_FALSE(QZAPI::IsPeerOfOwnUser(unconnected));
}

} // namespace
