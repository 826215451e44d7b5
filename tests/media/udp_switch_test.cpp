// The UDP switch on loopback with a fake clock: peers learned from their
// first packets, switching once packets follow within 2 s, the size
// limits, silence, RFC 2833 packets handed to the item's channel, and
// strangers that are neither relayed nor learned once a peer is latched,
// and the keep-alives.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "media/udp_switch/CUDPSwitchServerThread.h"
#include "media/udp_switch/udp_switch.h"
#include "support/free_ports.h"
#include "support/udp_probe.h"
#include "support/wait_until.h"
#include "telephony/CQZServer.h"
#include "telephony/qz_switch_rtp_packet.h"

namespace {

using QZAPI::CUDPSwitchServerThread;
using Group = CUDPSwitchServerThread::SwitchGroup_t;
using Item = CUDPSwitchServerThread::UDPItem_t;
using qztest::UdpProbe;
using qztest::WaitUntil;

constexpr uint32_t kLoopback = 0x7f000001;

// An RTP-looking datagram of the given size and payload type, numbered.
std::string Packet(size_t size, int payloadType, uint8_t number) {
    std::string bytes(size, static_cast<char>(number));
    bytes[0] = static_cast<char>(0x80);
    bytes[1] = static_cast<char>(payloadType);
    return bytes;
}

// Records the relayed DTMF packets posted to the server; its thread never
// runs, the test drains the queue itself.
class RecordingServer : public QZAPI::CQZServer {
  public:
    ~RecordingServer() override { Drain(); }
    void OnEvent(const QZAPI::TQZEvent& event) override {
        std::unique_ptr<QZAPI::qz_switch_rtp_packet> packet(
            static_cast<QZAPI::qz_switch_rtp_packet*>(event.data));
        if (event.code == QZAPI::QZ_EVENT_SWITCH_RTP_PACKET && packet)
            received.push_back({event.id, std::string(reinterpret_cast<char*>(packet->data),
                                                      static_cast<size_t>(packet->length)),
                                packet->sourceAddress, packet->sourcePort});
    }
    void Drain() { ProcessEvents(); }

    struct Received {
        int32_t channel;
        std::string bytes;
        std::string source;
        uint16_t sourcePort;
    };
    std::vector<Received> received;
};

class UdpSwitch : public ::testing::Test {
  protected:
    void SetUp() override {
        sw = std::make_unique<CUDPSwitchServerThread>([this] { return now.load(); });
        ASSERT_TRUE(sw->StartServer());
        group = sw->OpenGroup();
        ASSERT_NE(nullptr, group);
        portA = qztest::FreeUdpPortRange(4);
        ASSERT_NE(0, portA);
        portB = static_cast<uint16_t>(portA + 2);
    }
    void TearDown() override {
        if (sw) sw->StopServer();
    }

    Item* Add(const char* peer = nullptr, uint16_t peerPort = 0, int32_t channel = -1,
              int32_t dtmf = -1, uint16_t port = 0) {
        return sw->AddItem(group, "127.0.0.1", port ? port : (first ? portA : portB), peer,
                           peerPort, channel, dtmf);
    }
    void AddBoth(int32_t channel = -1, int32_t dtmf = -1) {
        itemA = Add(nullptr, 0, channel, dtmf);
        first = false;
        itemB = Add();
        ASSERT_NE(nullptr, itemA);
        ASSERT_NE(nullptr, itemB);
    }

    // Reads item and group fields under the switch lock.
    template <typename F>
    auto Locked(F f) {
        sw->LockSocketList();
        auto result = f();
        sw->UnlockSocketList();
        return result;
    }
    uint16_t PeerPort(Item* item) { return Locked([&] { return item->peerPort; }); }
    uint32_t LastTime() { return Locked([&] { return group->lastTime; }); }
    bool Switching() { return Locked([&] { return group->switching; }); }

    // Sends and waits until the switch took the datagram in (its group time
    // or the item's peer changed), so steps happen in order.
    void SendAndSettle(UdpProbe& from, uint16_t to, const std::string& bytes, Item* item) {
        const uint32_t time = LastTime();
        const uint16_t peer = PeerPort(item);
        const uint64_t strangers = sw->GetStrangerDropCount();
        ASSERT_TRUE(from.SendTo(to, bytes));
        WaitUntil([&] {
            return LastTime() != time || PeerPort(item) != peer ||
                   sw->GetStrangerDropCount() != strangers;
        }, std::chrono::milliseconds(500));
    }

    // The first packets: both peers learned, then switching.
    void StartSwitching() {
        SendAndSettle(peerA, portA, Packet(20, 0, 1), itemA);
        SendAndSettle(peerB, portB, Packet(20, 0, 2), itemB);
        EXPECT_EQ(peerA.Port(), PeerPort(itemA));
        EXPECT_EQ(peerB.Port(), PeerPort(itemB));
        now += 10;
        SendAndSettle(peerA, portA, Packet(20, 0, 3), itemA);
        EXPECT_FALSE(Switching());
        now += 20;
        SendAndSettle(peerB, portB, Packet(20, 0, 4), itemB);
        EXPECT_TRUE(Switching());
    }

    std::atomic<uint32_t> now{100000};
    std::unique_ptr<CUDPSwitchServerThread> sw;
    Group* group = nullptr;
    Item* itemA = nullptr;
    Item* itemB = nullptr;
    bool first = true;
    uint16_t portA = 0, portB = 0;
    UdpProbe peerA, peerB;
};

TEST_F(UdpSwitch, LearnsBothPeersThenRelaysBothWays) {
    AddBoth();
    StartSwitching();
    // Nothing before switching was relayed; the packet that started it was.
    auto atA = peerA.ReceiveAll(200, 10);
    ASSERT_EQ(1u, atA.size());
    EXPECT_EQ(Packet(20, 0, 4), std::string(atA[0].bytes.begin(), atA[0].bytes.end()));
    EXPECT_EQ(htonl(kLoopback), atA[0].from_ip);
    EXPECT_EQ(portA, atA[0].from_port);
    EXPECT_TRUE(peerB.ReceiveAll(100, 10).empty());
    ASSERT_TRUE(peerA.SendTo(portA, Packet(40, 8, 5)));
    auto atB = peerB.Receive(1000);
    ASSERT_TRUE(atB);
    EXPECT_EQ(Packet(40, 8, 5), std::string(atB->bytes.begin(), atB->bytes.end()));
    EXPECT_EQ(portB, atB->from_port);
    EXPECT_EQ(8, Locked([&] { return itemA->lastPayloadType; }));
}

TEST_F(UdpSwitch, RelaysOnly13To8191Bytes) {
    AddBoth();
    StartSwitching();
    peerA.ReceiveAll(100, 10);
    for (size_t size : {12u, 13u, 8191u, 8192u})
        ASSERT_TRUE(peerA.SendTo(portA, Packet(size, 0, 9)));
    auto got = peerB.ReceiveAll(500, 10);
    std::vector<size_t> sizes;
    for (auto& d : got) sizes.push_back(d.bytes.size());
    EXPECT_EQ((std::vector<size_t>{13u, 8191u}), sizes);
}

TEST_F(UdpSwitch, FiveSecondsOfSilenceStopSwitchingAndForgetLearnedPeers) {
    itemA = Add("127.0.0.1", peerA.Port());  // named by signalling
    first = false;
    itemB = Add();                           // learned
    ASSERT_TRUE(itemA && itemB);
    SendAndSettle(peerB, portB, Packet(20, 0, 1), itemB);
    SendAndSettle(peerA, portA, Packet(20, 0, 2), itemA);
    now += 5;
    SendAndSettle(peerB, portB, Packet(20, 0, 3), itemB);
    ASSERT_TRUE(Switching());

    now += 4999;
    sw->CheckGroups();
    EXPECT_TRUE(Switching());
    now += 2;
    sw->CheckGroups();
    EXPECT_FALSE(Switching());
    EXPECT_EQ(0, PeerPort(itemB));
    EXPECT_EQ(peerA.Port(), PeerPort(itemA));  // signalling's peer stays expected
}

TEST_F(UdpSwitch, RFC2833PacketsAlsoReachTheItemsChannel) {
    RecordingServer server;
    AddBoth(/*channel*/ 5, /*dtmf*/ 101);
    StartSwitching();
    peerA.ReceiveAll(100, 10);
    const std::string event = Packet(16, 101, 7);
    const std::string big = Packet(300, 101, 8);
    ASSERT_TRUE(peerA.SendTo(portA, event));
    ASSERT_TRUE(peerA.SendTo(portA, big));
    auto relayed = peerB.ReceiveAll(500, 10);
    ASSERT_EQ(2u, relayed.size());  // both relayed
    // Only the short one is handed to the channel, through the server.
    ASSERT_TRUE(WaitUntil([&] {
        server.Drain();
        return !server.received.empty();
    }));
    server.Drain();
    ASSERT_EQ(1u, server.received.size());
    EXPECT_EQ(5, server.received[0].channel);
    EXPECT_EQ(event, server.received[0].bytes);
    EXPECT_EQ("127.0.0.1", server.received[0].source);
    EXPECT_EQ(peerA.Port(), server.received[0].sourcePort);
    // A DTMF packet does not count as the peer's audio payload type.
    EXPECT_EQ(0, Locked([&] { return itemA->lastPayloadType; }));
}

TEST_F(UdpSwitch, AStrangerAfterLatchingIsNeitherRelayedNorLearned) {
    AddBoth();
    StartSwitching();
    peerA.ReceiveAll(100, 10);
    UdpProbe stranger(0, 0x7f000002);
    ASSERT_TRUE(stranger.IsOpen());
    SendAndSettle(stranger, portA, Packet(20, 0, 0x55), itemA);
    EXPECT_EQ(1u, sw->GetStrangerDropCount());
    EXPECT_EQ(peerA.Port(), PeerPort(itemA));
    EXPECT_TRUE(peerB.ReceiveAll(200, 10).empty());
    // The peer's own packets still go through.
    ASSERT_TRUE(peerA.SendTo(portA, Packet(20, 0, 6)));
    EXPECT_TRUE(peerB.Receive(1000));
    EXPECT_EQ(1u, Locked([&] { return itemA->strangerDrops; }));
}

TEST_F(UdpSwitch, ThePeersNewPortIsLearnedAsNATRebindingWithoutRelayingItsFirstPacket) {
    AddBoth();
    StartSwitching();
    peerA.ReceiveAll(100, 10);
    UdpProbe rebound;  // same IP, another port
    SendAndSettle(rebound, portA, Packet(20, 0, 1), itemA);
    EXPECT_EQ(rebound.Port(), PeerPort(itemA));
    EXPECT_TRUE(peerB.ReceiveAll(200, 10).empty());
    ASSERT_TRUE(peerB.SendTo(portB, Packet(20, 0, 2)));
    EXPECT_TRUE(rebound.Receive(1000));  // B's media now goes to the new port
    EXPECT_EQ(0u, sw->GetStrangerDropCount());
}

TEST_F(UdpSwitch, GroupsCloseTheirSocketsAndForeignPointersAreRefused) {
    AddBoth();
    CUDPSwitchServerThread other;
    Group* foreign = other.OpenGroup();
    EXPECT_EQ(nullptr, sw->AddItem(foreign, "127.0.0.1", 0, nullptr, 0, -1, -1));
    EXPECT_FALSE(sw->SetItemSource(reinterpret_cast<Item*>(foreign), "127.0.0.1", 1));
    // A port that is taken cannot make an item.
    EXPECT_EQ(nullptr, Add(nullptr, 0, -1, -1, portA));
    const int sockets = sw->GetSocketCount();
    sw->CloseGroup(group);
    EXPECT_EQ(sockets - 2, sw->GetSocketCount());
    // Both ports are free again.
    UdpProbe again(portA);
    EXPECT_TRUE(again.IsOpen());
}

TEST_F(UdpSwitch, KeepAlivesGoFromEveryItemAtTheCheck) {
    AddBoth();
    UdpProbe target;
    sw->CheckGroups();
    EXPECT_TRUE(target.ReceiveAll(100, 4).empty());  // off until an address is set
    sw->SetKeepAliveAddress("127.0.0.1", target.Port());
    sw->CheckGroups();
    auto got = target.ReceiveAll(500, 4);
    ASSERT_EQ(2u, got.size());
    std::set<uint16_t> from;
    for (auto& d : got) {
        EXPECT_EQ((std::vector<uint8_t>{0, 0}), d.bytes);
        from.insert(d.from_port);
    }
    EXPECT_EQ((std::set<uint16_t>{portA, portB}), from);
}

TEST_F(UdpSwitch, AnIdleSwitchStillSendsItsKeepAlives) {
    AddBoth();
    UdpProbe target;
    sw->SetKeepAliveAddress("127.0.0.1", target.Port());
    // No datagram arrives; the check is due on the switch's own clock.
    now += 5000;
    auto got = target.ReceiveAll(7000, 2);
    EXPECT_EQ(2u, got.size()) << "the switch woke for its check by itself";
}

TEST(UdpSwitchGlobals, DoNothingWithoutASwitch) {
    QZAPI::StopUDPSwitchServer();
    EXPECT_EQ(nullptr, QZAPI::OpenSwitchGroup());
    EXPECT_EQ(nullptr, QZAPI::AddSwitchGroupItem(nullptr, "", 0, nullptr, 0, -1, -1));
    EXPECT_FALSE(QZAPI::SetSwitchItemSource(nullptr, "127.0.0.1", 1));
    QZAPI::StartUDPSwitchServer();
    QZAPI::UDPSwitchGroup* group = QZAPI::OpenSwitchGroup();
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(nullptr, QZAPI::AddSwitchGroupItem(nullptr, "", 0, nullptr, 0, -1, -1));
    QZAPI::UDPSwitchItem* item = QZAPI::AddSwitchGroupItem(group, "127.0.0.1", 0, "", 0, 3, 101);
    ASSERT_NE(nullptr, item);
    EXPECT_TRUE(QZAPI::SetSwitchItemDTMFPayload(item, 96));
    QZAPI::CloseSwitchGroup(group);
    EXPECT_FALSE(QZAPI::SetSwitchItemDTMFPayload(item, 97));  // gone with its group
    QZAPI::StopUDPSwitchServer();
    EXPECT_EQ(nullptr, QZAPI::GetUDPSwitchServer());
}

}  // namespace
