// The send rule of waiting output and its limit.
#include <gtest/gtest.h>

#include <string>

#include "api/NetCmdOutputText.h"
#include "base/CTCPSocket.h"
#include "support/LoopbackPeer.h"

namespace {

std::string LinesOf(size_t length, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(length - 1, 'a') + "\n";
    return text;
}

TEST(NetCmdSendLength, SendsWholeLinesInBlocksOfAbout512Bytes) {
    EXPECT_EQ(QZAPI::NetCmdSendLength(""), 0u);
    EXPECT_EQ(QZAPI::NetCmdSendLength(LinesOf(100, 5)), 500u);
    EXPECT_EQ(QZAPI::NetCmdSendLength(std::string(512, 'a')), 512u);
    EXPECT_EQ(QZAPI::NetCmdSendLength(LinesOf(100, 7)), 600u);
    EXPECT_EQ(QZAPI::NetCmdSendLength(LinesOf(300, 3)), 600u);
    EXPECT_EQ(QZAPI::NetCmdSendLength(LinesOf(100, 1)), 100u);
    EXPECT_EQ(QZAPI::NetCmdSendLength(std::string(2000, 'a')), 2000u);
    EXPECT_EQ(QZAPI::NetCmdSendLength(LinesOf(512, 2)), 512u);
}

// What the peer of the sending socket has received, read until count bytes
// came or 5 s passed.
std::string ReadAtLeast(QZAPI::CTCPSocket& socket, size_t count) {
    std::string bytes;
    qztest::WaitUntil([&] {
        char buffer[4096];
        const int n = socket.Receive(buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, static_cast<size_t>(n));
        return bytes.size() >= count;
    });
    return bytes;
}

TEST(NetCmdOutputText, SendsOneBlockPerCallAndKeepsTheRest) {
    QZAPI::CTCPSocket listener;
    QZAPI::CTCPSocket client;
    QZAPI::CTCPSocket accepted;
    ASSERT_TRUE(listener.Create() && listener.Bind(0, "127.0.0.1") && listener.Listen(1));
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_TRUE(listener.GetLocalAddress(address, port));
    ASSERT_TRUE(client.Create() && client.Connect("127.0.0.1", port));
    ASSERT_TRUE(qztest::WaitUntil([&] { return listener.Accept(accepted); }));

    QZAPI::NetCmdOutputText output(1 << 20);
    ASSERT_TRUE(output.Append(LinesOf(100, 7)));
    output.SendSome(accepted);
    EXPECT_EQ(ReadAtLeast(client, 600), LinesOf(100, 6));
    EXPECT_EQ(output.Waiting(), 100u);
    output.SendSome(accepted);
    EXPECT_EQ(ReadAtLeast(client, 100), LinesOf(100, 1));
    EXPECT_EQ(output.Waiting(), 0u);
    output.SendSome(accepted); // nothing waits: nothing is sent
    EXPECT_EQ(output.Waiting(), 0u);
}

TEST(NetCmdOutputText, RefusesBytesPastItsLimit) {
    QZAPI::NetCmdOutputText output(10);
    EXPECT_TRUE(output.Append("12345"));
    EXPECT_TRUE(output.Append("67890"));
    EXPECT_FALSE(output.Append("x"));
    EXPECT_EQ(output.Waiting(), 10u);
}

} // namespace
