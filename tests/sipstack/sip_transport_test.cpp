// The UDP transport on real loopback sockets: what it queues, what it
// drops, and that answers come back to the sender.

#include <gtest/gtest.h>

#include <cstring>

#include "support/LoopbackPeer.h"
#include "sipstack/CSIPProcessThread.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_group.h"
#include "stack_fixture.h"

namespace {

using namespace QZSIPAPI;
using qztest::HeaderOf;
using qztest::MakeResponse;
using qztest::Request;
using qztest::UdpPeer;
using qztest::WaitUntil;

// Runs a started stack and a peer on loopback. The peer sends datagrams to the stack's port, the
// stack queues them, and the test thread draws events from a queue that has no thread of its own.
class SipTransport : public ::testing::Test {
protected:
    void SetUp() override {
        sip_group_config config;
        std::strcpy(config.ip, "127.0.0.1");
        // Port 0 lets the system choose, so parallel runs do not collide. The real number exists
        // only after Start, which is why BoundPort is read after it.
        config.port = 0;
        stack.SetConfig(config);
        ASSERT_EQ(0, stack.Start());
        port = stack.BoundPort();
        ASSERT_NE(0, port);
        queue.Attach(&stack, nullptr);
    }
    // gtest runs this even when SetUp gave up before Attach, so Detach must also cope with a queue
    // that was never linked.
    void TearDown() override { queue.Detach(); }

    std::string Options(const std::string& callId) {
        return Request("OPTIONS", callId, 1, "z9hG4bK" + callId, "p", "", "",
                       "127.0.0.1:" + std::to_string(peer.port()));
    }

    bool WaitEvent(QZSIPEvent& event) {
        return WaitUntil([&] { return queue.GetNextEvent(&event); });
    }

    // Members are destroyed in reverse order, so the queue goes before the stack it was linked to.
    // Keep the stack declared first.
    sip_group stack;
    CSIPProcessThread queue{false};
    UdpPeer peer;
    uint16_t port = 0;
};

TEST_F(SipTransport, PortZeroPicksAFreePortAndWritesItBack) {
    sip_group_config config;
    stack.GetConfig(config);
    EXPECT_EQ(port, config.port);
}

TEST_F(SipTransport, RequestIsAnsweredAtItsSender) {
    ASSERT_TRUE(peer.send_to(port, Options("o1")));
    QZSIPEvent event;
    ASSERT_TRUE(WaitEvent(event));
    EXPECT_EQ(QZ_EVENT_SIP_REQUEST, event.code);
    // The request is copied out of the queue so that the answer is built from a message the test
    // owns.
    auto request = std::make_unique<sip_msg>();
    request->Copy(queue.CurrentMessage());
    // No destination is given, so the stack has to work out the sender's address itself; the
    // connection ID links the answer to its request.
    ASSERT_EQ(0, stack.SendMessage(*MakeResponse(*request, 200, "OK"), nullptr, 0,
                                   event.connection_id));
    std::string answer;
    ASSERT_TRUE(peer.receive(answer));
    EXPECT_EQ(0u, answer.rfind("SIP/2.0 200 OK\r\n", 0));
    EXPECT_EQ("o1", HeaderOf(answer, "Call-ID"));
}

// An empty datagram is nothing; the socket stays open for what follows.
TEST_F(SipTransport, EmptyDatagramLeavesTheSocketServing) {
    ASSERT_TRUE(peer.send_to(port, ""));
    ASSERT_TRUE(peer.send_to(port, Options("after-empty")));
    QZSIPEvent event;
    ASSERT_TRUE(WaitEvent(event));
    EXPECT_EQ("after-empty", queue.CurrentMessage().IEValue(QZ_IE_SIP_CALLID));
}

// Every datagram is read whole, up to the largest IPv4 can carry (65,507
// bytes of UDP payload); what is not SIP is counted as it is dropped.
TEST_F(SipTransport, DatagramsAreReadWholeAndJunkIsCounted) {
    // The upper size is the 65,535 bytes of an IPv4 packet less 20 for its header and 8 for UDP.
    for (const size_t size : {size_t{16384}, size_t{65507}}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(peer.send_to(port, std::string(size, 'y')));
        // Nothing asks for an event in this loop, so the record stays in the receive queue until
        // the test pops it. It never reaches the parser, which keeps these two out of the drop
        // count below.
        ASSERT_TRUE(WaitUntil([&] { return stack.ReceiveQueue().Count() == 1; }));
        sip_cmd record;
        ASSERT_TRUE(stack.ReceiveQueue().Pop(record));
        EXPECT_EQ(size, record.length);
        EXPECT_EQ('y', record.buffer[size - 1]);
        EXPECT_EQ('\0', record.buffer[size]);  // always terminated
        EXPECT_EQ(port, record.dst_port);
    }
    std::string big = Options("big");
    // The padding goes in as a header line, so the body and its Content-Length still agree. It
    // adds 60,009 bytes and stays below the datagram limit.
    big.insert(big.find("Content-Length"), "X-Pad: " + std::string(60000, 'p') + "\r\n");
    // Junk is sent before the good request: once the event for "big" arrives, the junk has been
    // dealt with and its count can be read without waiting.
    ASSERT_TRUE(peer.send_to(port, std::string(3000, 'j')));
    ASSERT_TRUE(peer.send_to(port, big));
    QZSIPEvent event;
    ASSERT_TRUE(WaitEvent(event));
    EXPECT_EQ("big", queue.CurrentMessage().IEValue(QZ_IE_SIP_CALLID));
    EXPECT_EQ(1u, stack.Drops().Total(sip_drop_log::kUnreadable));
    EXPECT_EQ(0u, stack.Drops().Total(sip_drop_log::kTooLarge));
}

TEST_F(SipTransport, RawTextGoesOutUnchanged) {
    ASSERT_EQ(0, stack.SendRawText("\r\n\r\n", 4, "127.0.0.1", peer.port()));
    std::string bytes;
    ASSERT_TRUE(peer.receive(bytes));
    EXPECT_EQ("\r\n\r\n", bytes);
}

}  // namespace
