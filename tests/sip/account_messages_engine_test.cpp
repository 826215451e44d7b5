// MESSAGE and NOTIFY through the whole engine on loopback: a MESSAGE the
// host sends to a user agent that answers at once is reported 200 every
// time (its answer never overtakes the filing of the request), and a
// presence NOTIFY outside any call reaches the host with the index of the
// account its To names and is answered 200.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sip/CQZSIPServer.h"
#include "support/LoopbackPeer.h"
#include "support/sip_engine.h"
#include "support/sip_host_reports.h"
#include "support/sip_test_ua.h"

namespace qztest {
namespace {

// The keys number accounts from 1 while reports number them from 0, so reg1, user 1001, comes back
// as id 0.
const SipEngine::Settings kAccount = {{"qzsrv.sip.reg.client.num", "1"},
                                      {"qzsrv.sip.reg1.username", "1001"},
                                      {"qzsrv.sip.reg1.domain", "127.0.0.1"},
                                      {"qzsrv.sip.reg1.register", "0"}};

TEST(AccountMessagesEngine, FastAnswerIsReportedEveryTime) {
    // Declared before the engine and so destroyed after it: the user agent is there to answer for
    // as long as the engine runs.
    SipTestUA ua;
    ASSERT_TRUE(ua.Start());
    SipEngine engine(kAccount);
    ASSERT_TRUE(engine.Started());
    const std::string to = "<sip:1002@127.0.0.1:" + std::to_string(ua.Port()) + ">";
    // An answer that overtakes the filing would be lost only now and then, so one round proves
    // little. The channel alternates between 0 and 1, so a report carrying the wrong channel fails
    // too.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        engine.Server()->SendMessageText(i % 2, "<sip:1001@127.0.0.1>", to.c_str(), "hello");
        // Waiting here before the next send keeps a single MESSAGE pending, so the line can only
        // belong to this round.
        const auto line = engine.WaitFor("MessageTextDelivered", std::chrono::seconds(5));
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, "MessageTextDelivered CH " + std::to_string(i % 2) + "|Code 200|Txt OK");
    }    // The host's command line reaches the same road.
    ASSERT_TRUE(engine.Command("MessageText CH 1|Caller <sip:1001@127.0.0.1>|Callee " + to +
                               "|Content hi"));
    const auto line = engine.WaitFor("MessageTextDelivered", std::chrono::seconds(5));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "MessageTextDelivered CH 1|Code 200|Txt OK");
}

// The port goes into Via and Contact so that both point back at the sending peer. The user is part
// of the branch and Call-ID, which keeps the two requests apart; with equal ones the second could
// be taken for a retransmission of the first.
std::string Notify(uint16_t from, const std::string& toUser, const std::string& body) {
    const std::string port = std::to_string(from);
    return "NOTIFY sip:" + toUser + "@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-n-" + toUser + "\r\n"
           "From: <sip:1002@127.0.0.1>;tag=pres1\r\n"
           "To: <sip:" + toUser + "@127.0.0.1>;tag=w1\r\n"
           "Call-ID: notify-" + toUser + "@127.0.0.1\r\n"
           "CSeq: 2 NOTIFY\r\n"
           "Max-Forwards: 70\r\n"
           "Contact: <sip:1002@127.0.0.1:" + port + ">\r\n"
           "Event: presence\r\n"
           "Subscription-State: active;expires=600\r\n"
           "Content-Type: application/pidf+xml\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(AccountMessagesEngine, PresenceNotifyReachesTheHostAndIsAnswered) {
    // Declared before the engine, so it is in place when the engine starts and is still there
    // while the engine shuts down.
    RecordingSIPHostReports reports;
    SipEngine engine(kAccount);
    ASSERT_TRUE(engine.Started());
    UdpPeer peer;
    const std::string body =
        "<?xml version=\"1.0\"?><presence entity=\"sip:1002@127.0.0.1\"><tuple id=\"t\">"
        "<status><basic>open</basic></status></tuple></presence>";
    // 1001 is the configured account and gives index 0. 1009 matches no account, yet its NOTIFY is
    // still reported, with -1, and still answered 200.
    for (const auto& [user, id] : {std::pair<std::string, int32_t>{"1001", 0}, {"1009", -1}}) {
        SCOPED_TRACE(user);
        ASSERT_TRUE(peer.send_to(engine.SipPort(), Notify(peer.port(), user, body)));
        std::string answer;
        ASSERT_TRUE(peer.receive(answer));
        EXPECT_EQ(answer.rfind("SIP/2.0 200", 0), 0u) << answer;
        // Read without waiting, so the test also needs the host to be told before the 200 reaches
        // the peer.
        const auto taken = reports.Notifies();
        ASSERT_FALSE(taken.empty());
        // The list may still hold the report from the first user, so only the newest entry is
        // checked.
        EXPECT_EQ(taken.back().id, id);
        EXPECT_EQ(taken.back().state, "active;expires=600");
        EXPECT_EQ(taken.back().contentType, "application/pidf+xml");
        EXPECT_NE(taken.back().body.find("<basic>open</basic>"), std::string::npos)
            << taken.back().body;
    }
}

} // namespace
} // namespace qztest
