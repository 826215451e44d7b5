// One client that floods the command server with commands and never reads
// its answers is closed at its output cap; another client (the host's own
// event connection) stays connected and served all along, because answers
// go to the client that asked. Real loopback TCP against the command server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/LineClient.h"
#include "support/NetCmdEngine.h"

namespace {

using qztest::LineClient;
using qztest::NetCmdEngine;

TEST(CommandFlood, AFloodingClientIsClosedAndTheOtherClientStaysServed) {
    NetCmdEngine engine;
    ASSERT_TRUE(engine.Started());
    auto clients = engine.ConnectClients(2);
    ASSERT_EQ(clients.size(), 2u);
    LineClient& host = *clients[0];
    LineClient& flooder = *clients[1];

    // An answer goes to the client that asked, and to no other.
    ASSERT_TRUE(flooder.Send("GetChanStatus CH 1\n"));
    ASSERT_EQ(flooder.ReadLine(), std::optional<std::string>("Status CH 1|In 0"));
    EXPECT_FALSE(host.ReadLine(std::chrono::milliseconds(300)));

    // The flood: far more answers than the output cap holds, never read.
    std::string burst;
    for (int i = 0; i < 1000; ++i)
        burst += "GetChanStatus CH 0\n";
    int sent = 0;
    while (sent < 2000 && flooder.Send(burst))
        ++sent;
    EXPECT_TRUE(flooder.ClosedByServer(std::chrono::seconds(30)));

    // The host was not touched: nothing of the flood reached it, and its
    // own command is answered.
    EXPECT_EQ(host.Exchange("GetChanStatus CH 1", "GetStatus", engine.StatusRange()),
              std::vector<std::string>{"Status CH 1|In 0"});
}

} // namespace
