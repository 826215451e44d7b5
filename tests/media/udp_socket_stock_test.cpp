// The stock of unbound UDP sockets a call's RTP pair is bound from: its
// sockets are open and bound to nothing, it never holds more than its
// capacity (also with refills from several threads), a pair bound from it
// takes two of them, and a pair that cannot bind lets its port go.
#include "media/rtp/udp_socket_stock.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <thread>
#include <vector>

#include "media/rtp/rtp_port_pair.h"
#include "support/free_ports.h"
#include "support/udp_probe.h"

namespace {

using qzrtp::RtpPortPair;
using qzrtp::UdpSocket;
using qzrtp::UdpSocketStock;
using qztest::UdpProbe;

constexpr uint32_t kLoopback = INADDR_LOOPBACK;

TEST(UdpSocketStock, HandsOutOpenUnboundSocketsAndOpensOneWhenEmpty) {
    UdpSocketStock stock(4);
    EXPECT_EQ(stock.Size(), 0u); // nothing before the first refill
    UdpSocket fresh = stock.Take();
    ASSERT_TRUE(fresh.IsOpen());
    EXPECT_EQ(fresh.LocalAddress().port, 0);

    stock.Refill(3);
    EXPECT_EQ(stock.Size(), 3u);
    UdpSocket stocked = stock.Take();
    EXPECT_EQ(stock.Size(), 2u);
    ASSERT_TRUE(stocked.IsOpen());
    EXPECT_EQ(stocked.LocalAddress().port, 0);
    const uint16_t port = qztest::FreeUdpPort();
    ASSERT_TRUE(stocked.BindOpen({htonl(kLoopback), port}));
    EXPECT_EQ(stocked.LocalAddress().port, port);
    EXPECT_FALSE(UdpProbe(port).IsOpen());

    stock.Clear();
    EXPECT_EQ(stock.Size(), 0u);
}

TEST(UdpSocketStock, NeverHoldsMoreThanItsCapacity) {
    UdpSocketStock stock(6);
    stock.Refill(4);
    stock.Refill(4);
    EXPECT_EQ(stock.Size(), 6u);
    stock.Take();
    stock.Refill(0);
    EXPECT_EQ(stock.Size(), 5u);

    UdpSocketStock shared(8);
    std::vector<std::thread> refills;
    for (int t = 0; t < 4; ++t) {
        refills.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                shared.Refill(3);
                shared.Take();
            }
        });
    }
    for (std::thread& thread : refills) thread.join();
    EXPECT_LE(shared.Size(), 8u);
}

TEST(UdpSocketStock, APairBindsTwoOfItsSocketsOrLetsThePortGo) {
    UdpSocketStock stock(4);
    stock.Refill(4);
    const uint16_t port = qztest::FreeUdpPortRange(2);
    RtpPortPair pair;
    ASSERT_TRUE(pair.Bind({htonl(kLoopback), port}, stock));
    EXPECT_EQ(stock.Size(), 2u);
    EXPECT_EQ(pair.Port(), port);
    EXPECT_FALSE(UdpProbe(port).IsOpen());
    EXPECT_FALSE(UdpProbe(static_cast<uint16_t>(port + 1)).IsOpen());
    pair.Close();
    EXPECT_TRUE(UdpProbe(port).IsOpen());

    UdpProbe holder; // the RTCP port of the next pair is taken
    const auto below = static_cast<uint16_t>(holder.Port() - 1);
    EXPECT_FALSE(pair.Bind({htonl(kLoopback), below}, stock));
    EXPECT_EQ(pair.Port(), 0);
    EXPECT_TRUE(UdpProbe(below).IsOpen());
    EXPECT_FALSE(pair.Bind({0, 0xffff}, stock));
}

} // namespace
