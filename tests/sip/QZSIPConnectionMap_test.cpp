// The map from SIP connection id to channel: it follows every change of a
// call's connection id, drops a channel on reset and on Uninit, and among
// channels sharing an id answers the lowest channel number, as a walk would.

#include "sip/QZSIPConnectionMap.h"

#include <gtest/gtest.h>

#include "sip/CQZSIPServer.h"
#include "sip_test_engine.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"

namespace {

using namespace QZSIPAPI;

class ConnectionMap : public ::testing::Test {
protected:
    void SetUp() override {
        settings.Set("qzsrv.sip.channum.per.span", 3);
        server = QZAPI::CreateFactoryObjectAs<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER);
        ASSERT_TRUE(server->Init());
    }
    void TearDown() override { QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, server); }
    QZAPI::CQZCallControl* Call(int32_t n) { return server->GetChannel(n)->GetCallControl(); }

    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    CQZSIPServer* server = nullptr;
};

TEST_F(ConnectionMap, FollowsEachChangeOfACallsConnectionId) {
    QZSIPConnectionMap& map = server->GetConnectionMap();
    EXPECT_EQ(map.Find(5), nullptr);
    Call(1)->SetConnectionId(5);
    EXPECT_EQ(map.Find(5), server->GetChannel(1));
    Call(1)->SetConnectionId(6);
    EXPECT_EQ(map.Find(5), nullptr);
    EXPECT_EQ(map.Find(6), server->GetChannel(1));
    Call(1)->SetConnectionId(-7); // ids above 2^31 from the stack
    EXPECT_EQ(server->FindSIPChannelByConnection(-7), server->GetChannel(1));
    Call(1)->ResetCallInfo();
    EXPECT_EQ(map.Find(-7), nullptr);
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(map.Size(), 0u);
}

TEST_F(ConnectionMap, ASharedIdAnswersTheLowestChannelNumber) {
    Call(2)->SetConnectionId(9);
    Call(0)->SetConnectionId(9);
    Call(1)->SetConnectionId(9);
    EXPECT_EQ(server->FindSIPChannelByConnection(9), server->GetChannel(0));
    Call(0)->SetConnectionId(0);
    EXPECT_EQ(server->FindSIPChannelByConnection(9), server->GetChannel(1));
}

TEST_F(ConnectionMap, UninitLeavesNoEntry) {
    Call(0)->SetConnectionId(3);
    Call(2)->SetConnectionId(4);
    EXPECT_EQ(server->GetConnectionMap().Size(), 2u);
    server->Uninit();
    EXPECT_EQ(server->GetConnectionMap().Size(), 0u);
    EXPECT_EQ(server->FindSIPChannelByConnection(3), nullptr);
}

} // namespace
