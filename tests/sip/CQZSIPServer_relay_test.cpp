// The SIP server's media relays on a running server: the RTP relay groups
// after the channels' ports with their port table, none behind a NAT that
// filters by address, the RTP ports mapped through STUN at start, and the
// RTP bridge of two channels relaying through the UDP switch.

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPServer.h"
#include "sip_test_engine.h"
#include "sipstack/CQZSIPGroup.h"
#include "support/fake_stun_server.h"
#include "support/free_ports.h"
#include "support/udp_probe.h"

namespace {

using namespace QZSIPAPI;

struct ServerHandle {
    ServerHandle() : server(QZAPI::CreateFactoryObjectAs<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER)) {}
    ~ServerHandle() { QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, server); }
    CQZSIPServer* server;
};

// True when a UDP port on 127.0.0.1 is free to bind now.
bool PortFree(uint16_t port) { return qztest::UdpProbe(port).IsOpen(); }

class MediaRelays : public ::testing::Test {
  protected:
    void SetUp() override {
        rtpStart = qztest::FreeUdpPortRange(40);
        ASSERT_NE(0, rtpStart);
        settings.Set("qzsrv.sip.rtpstartrange", rtpStart);
        settings.Set("qzsrv.sip.rtpendrange", rtpStart + 100);
    }
    void TearDown() override {
        if (!handle || handle->server == nullptr) return;
        if (handle->server->IsStarted()) handle->server->Stop();
        handle->server->Uninit();
    }
    // The server reads its RTP range when it is made: after the settings.
    void StartServer() {
        handle.emplace();
        server = handle->server;
        ASSERT_NE(nullptr, server);
        ASSERT_TRUE(server->Init());
        ASSERT_TRUE(server->Start());
    }
    CQZSIPAPIChan* Chan(int32_t n) {
        return dynamic_cast<CQZSIPAPIChan*>(server->GetChannel(n));
    }

    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    uint16_t rtpStart = 0;
    std::optional<ServerHandle> handle;
    CQZSIPServer* server = nullptr;
};

TEST_F(MediaRelays, RelayGroupsFollowTheChannelsPorts) {
    settings.Set("qzsrv.sip.channum.per.span", 4);
    settings.Set("qzsrv.sip.udp.switch.group", 2);
    StartServer();
    uint16_t first = 0, second = 0;
    EXPECT_EQ(0, server->AllocRelayPortPair(first, second));
    EXPECT_EQ(rtpStart + 16, first);
    EXPECT_EQ(rtpStart + 18, second);
    EXPECT_EQ(1, server->AllocRelayPortPair(first, second));
    EXPECT_EQ(rtpStart + 20, first);
    EXPECT_EQ(rtpStart + 22, second);
    EXPECT_EQ(-1, server->AllocRelayPortPair(first, second));
    server->FreeRelayPortPair(0);
    server->FreeRelayPortPair(7);  // outside the table: nothing
    EXPECT_EQ(0, server->AllocRelayPortPair(first, second));
    // The switch holds the four relay ports while the server runs.
    for (int port : {16, 18, 20, 22}) EXPECT_FALSE(PortFree(rtpStart + port)) << port;

    // The pair's two items relay between whoever sends to them.
    qztest::UdpProbe callee, caller;
    std::string packet(20, 'r');
    packet[0] = static_cast<char>(0x80);
    for (int i = 0; i < 3; ++i) {
        caller.SendTo(rtpStart + 18, packet);
        callee.SendTo(rtpStart + 16, packet);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    caller.ReceiveAll(100, 10);
    ASSERT_TRUE(callee.SendTo(rtpStart + 16, packet));
    EXPECT_TRUE(caller.Receive(1000));

    server->Stop();
    for (int port : {16, 18, 20, 22}) EXPECT_TRUE(PortFree(rtpStart + port)) << port;
    EXPECT_EQ(-1, server->AllocRelayPortPair(first, second));
}

TEST_F(MediaRelays, BehindAnAddressFilterNoRelayGroupIsMadeAndRTPPortsAreMapped) {
    qztest::FakeStunServer stun;
    ASSERT_TRUE(stun.IsOpen());
    qztest::FakeStunBehaviour addressFilter;
    addressFilter.answerII = false;
    addressFilter.mapped = addressFilter.mappedAtAlternate = {40000, 0x7F000009};
    stun.SetBehaviour(addressFilter);
    const uint16_t sipPort = qztest::FreeUdpPortRange(2);
    settings.Set("qzsrv.sip.ip.port", sipPort);
    settings.Set("qzsrv.sip.use.nat.addr", 0);
    settings.Set("qzsrv.sip.stun.server", stun.ServerText());
    settings.Set("qzsrv.sip.udp.switch.group", 2);
    StartServer();
    EXPECT_EQ(QZ_NAT_ADDRESS_FILTER, server->GetDetectedNATType());
    uint16_t first = 0, second = 0;
    EXPECT_EQ(-1, server->AllocRelayPortPair(first, second));
    EXPECT_TRUE(PortFree(rtpStart + 8));  // no relay item after the 2 channels

    std::string address = "127.0.0.1";
    uint16_t port = rtpStart + 4;
    ASSERT_TRUE(server->LookupRTPMapping(address, port));
    EXPECT_EQ("127.0.0.9", address);
    EXPECT_EQ(40000, port);
    port = rtpStart + 2;  // no channel's port
    EXPECT_FALSE(server->LookupRTPMapping(address, port));
}

TEST_F(MediaRelays, TheRTPBridgeRelaysBetweenTwoChannelsUntilItIsRemoved) {
    StartServer();
    CQZSIPAPIChan* a = Chan(0);
    CQZSIPAPIChan* b = Chan(1);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0, a->RTPDuplexConnect(b));
    EXPECT_EQ(0, a->RTPDuplexConnect(b));  // there already
    EXPECT_TRUE(a->IsDuplexConnected() && b->IsDuplexConnected());
    EXPECT_EQ(b, a->GetPartnerChannel());
    EXPECT_EQ(a, b->GetPartnerChannel());
    EXPECT_EQ(a->GetRTPBridge(), b->GetRTPBridge());
    EXPECT_FALSE(PortFree(rtpStart));
    EXPECT_FALSE(PortFree(rtpStart + 4));

    qztest::UdpProbe peerA, peerB;
    std::string packet(30, 'x');
    packet[0] = static_cast<char>(0x80);
    for (int i = 0; i < 3; ++i) {
        peerA.SendTo(rtpStart, packet);
        peerB.SendTo(rtpStart + 4, packet);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    peerA.ReceiveAll(100, 10);
    peerB.ReceiveAll(100, 10);
    ASSERT_TRUE(peerA.SendTo(rtpStart, packet));
    auto relayed = peerB.Receive(1000);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(rtpStart + 4, relayed->from_port);

    // DuplexDisconnect from the other end removes the bridge for both.
    EXPECT_EQ(0, b->DuplexDisconnect());
    EXPECT_FALSE(a->IsDuplexConnected());
    EXPECT_FALSE(b->IsDuplexConnected());
    EXPECT_EQ(nullptr, a->GetRTPBridge());
    EXPECT_TRUE(PortFree(rtpStart));
    EXPECT_TRUE(PortFree(rtpStart + 4));
    EXPECT_EQ(0, a->RTPDuplexDisconnect());
}

}  // namespace
