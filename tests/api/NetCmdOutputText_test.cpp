// The send rule of waiting output and its limit.
#include <gtest/gtest.h>

#include <string>

#include "api/NetCmdOutputText.h"
#include "support/AcceptedConnection.h"

namespace {

// `length` includes the line feed, so `LinesOf(100, 7)` is 700 bytes.
std::string LinesOf(size_t length, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(length - 1, 'a') + "\n";
    return text;
}

// Up to 512 bytes go out whole. Beyond that the block ends after the first line feed that brings
// it to 512 or more: lines of 100 give 600, and a line of exactly 512 gives 512. Text of 2000
// bytes without a line feed is not split.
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

TEST(NetCmdOutputText, SendsOneBlockPerCallAndKeepsTheRest) {
    qztest::AcceptedConnection connection;
    ASSERT_TRUE(connection.ok);
    QZAPI::CTCPSocket& accepted = connection.accepted;

    QZAPI::NetCmdOutputText output(1 << 20);
    // The 700 bytes need two calls: the first sends six lines, the second the 100 bytes left over.
    ASSERT_TRUE(output.Append(LinesOf(100, 7)));
    output.SendSome(accepted);
    EXPECT_EQ(connection.peer->receive(600), LinesOf(100, 6));
    EXPECT_EQ(output.Waiting(), 100u);
    output.SendSome(accepted);
    EXPECT_EQ(connection.peer->receive(100), LinesOf(100, 1));
    EXPECT_EQ(output.Waiting(), 0u);
    output.SendSome(accepted); // nothing waits: nothing is sent
    EXPECT_EQ(output.Waiting(), 0u);
}

// Filling the buffer to exactly 10 bytes is allowed. A refused append leaves the waiting bytes as
// they were.
TEST(NetCmdOutputText, RefusesBytesPastItsLimit) {
    QZAPI::NetCmdOutputText output(10);
    EXPECT_TRUE(output.Append("12345"));
    EXPECT_TRUE(output.Append("67890"));
    EXPECT_FALSE(output.Append("x"));
    EXPECT_EQ(output.Waiting(), 10u);
}

} // namespace
