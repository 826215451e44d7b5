// The channel base: its place in the tree, the prefixed log, the board flag
// and kind it reads through its span, and its neutral defaults.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "telephony/QZChannelLog.h"
#include "telephony/telephony_fakes.h"

namespace {

using namespace QZAPI;

TEST(Channel, PlaceInTheTreeAndBoardFacts) {
    qztest::BuiltTree tree({1, {{1}, {1, 2}}});
    // The shape's leading 1 makes the first board generic and the second SIP. Channel 0 fills the
    // first board and channel 1 the first span of the second, so channel 3 is at index 1 of global
    // span 2.
    CQZChannel* channel = tree.server->GetChannel(3);
    EXPECT_EQ(channel->GetServer(), tree.server);
    EXPECT_EQ(channel->GetBoard(), tree.server->GetBoard(1));
    EXPECT_EQ(channel->GetSpan(), tree.server->GetSpan(2));
    EXPECT_EQ(channel->GetIndex(), 1);
    EXPECT_EQ(channel->GetBoardKind(), 10);
    EXPECT_TRUE(channel->GetBoardFlag());
    EXPECT_FALSE(tree.server->GetChannel(0)->GetBoardFlag()); // kind 0
    EXPECT_TRUE(tree.server->GetChannel(0)->IsBoardFlagClear());
    EXPECT_EQ(channel->GetCallControl()->GetOwnerChannel(), channel);
    // 17 is 16 + 1, so the default mask matches a reservation that asks for 1 or for 16.
    EXPECT_EQ(channel->GetReservationMask(), 17u);
    EXPECT_EQ(channel->GetAttributes(), 0u);
}

TEST(Channel, LogLinesArePrefixedAndWrittenAsText) {
    qztest::BuiltTree tree({0, {{1}, {1, 2}}});
    qztest::LogCapture log;
    tree.server->GetChannel(3)->WriteLog(QZ_LOG_INFO, "rate %d%%", 50);
    // This route takes finished text, so %s, %d and %n must appear literally; there are no
    // arguments behind them for a format to read.
    WriteChannelLogText(tree.server->GetChannel(3), -1, QZ_LOG_DETAIL, "%s %d %n");
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0].text, "[B:1,S:1,C1,CH3] rate 50%");
    EXPECT_EQ(log.Lines()[1].text, "[B:1,S:1,C1,CH3] %s %d %n");
}

TEST(Channel, AChannelOutsideATreeAnswersNeutrally) {
    qztest::LogCapture log;
    // With no span above it, the channel has nowhere to read a board kind or a server from and
    // must answer with defaults instead of following a null pointer. The log prefix likewise falls
    // back to zeros.
    CQZChannel channel;
    EXPECT_EQ(channel.GetBoardKind(), 0);
    EXPECT_FALSE(channel.GetBoardFlag());
    EXPECT_EQ(channel.GetServer(), nullptr);
    EXPECT_TRUE(channel.Init()); // no factory: no call control
    EXPECT_EQ(channel.GetCallControl(), nullptr);
    EXPECT_TRUE(channel.Open());
    EXPECT_EQ(channel.DuplexConnect(nullptr), 0);
    EXPECT_EQ(channel.RTPDuplexDisconnect(), 0);
    EXPECT_EQ(channel.CreateAudioControl(), nullptr);
    channel.StopApplicationControls();
    EXPECT_TRUE(channel.Uninit());
    channel.WriteLog(QZ_LOG_INFO, "alone");
    EXPECT_EQ(log.Lines().at(0).text, "[B:0,S:0,C0,CH0] alone");
}

} // namespace
