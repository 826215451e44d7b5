// Port checks against ports that real sockets hold.

#include "base/PortAvailability.h"

#include <gtest/gtest.h>

#include "base/CTCPServerThread.h"
#include "base/CUDPSocket.h"

namespace {

// Holds a port with a real UDP socket or TCP listener, asks whether it is available, then closes
// the holder and asks again. Asking for port 0 lets the system pick a free one, which is read back
// for the check.
TEST(PortAvailability, UdpPortHeldBySocketIsNotAvailable) {
    QZAPI::CUDPSocket holder;
    ASSERT_TRUE(holder.Create());
    ASSERT_TRUE(holder.Bind(0, "127.0.0.1"));
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_TRUE(holder.GetLocalAddress(address, port));
    EXPECT_FALSE(QZAPI::IsUDPPortAvailable(port, "127.0.0.1"));
    holder.CloseSocket();
    EXPECT_TRUE(QZAPI::IsUDPPortAvailable(port, "127.0.0.1"));
}

TEST(PortAvailability, TcpPortOfAListenerIsNotAvailable) {
    QZAPI::CTCPServerThread listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
    const uint16_t port = listener.GetListenPort();
    EXPECT_FALSE(QZAPI::IsTCPPortAvailable(port, "127.0.0.1"));
    listener.CloseListenSocket();
    EXPECT_TRUE(QZAPI::IsTCPPortAvailable(port, "127.0.0.1"));
}

// Port 0 is never taken, so the refusal must come from the address text: even "localhost" is not
// resolved.
TEST(PortAvailability, AddressThatIsNoDottedTextIsRefused) {
    EXPECT_FALSE(QZAPI::IsUDPPortAvailable(0, "localhost"));
    EXPECT_FALSE(QZAPI::IsTCPPortAvailable(0, "localhost"));
}

}  // namespace
