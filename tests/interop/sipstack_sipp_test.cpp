// The SIP stack against sipp: a test user agent built on CQZSIPGroup
// answers sipp's calls. Checks that no call fails at 100 calls/s, also
// while junk floods the SIP port, that every dialog is gone afterwards,
// and that the answers to a cancelled INVITE carry the right CSeq
// methods. sipp runs on loopback, bounded in time, and is ended by pid.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackPeer.h"
#include "support/run_command.h"
#include "support/sip_test_ua.h"

namespace {

using qztest::RunCommand;
using qztest::SipTestUA;
using qztest::WaitUntil;

std::vector<std::string> SippUac(uint16_t port, int calls, int rate) {
    return {"sipp",   "-sn", "uac",          "127.0.0.1:" + std::to_string(port),
            "-i",     "127.0.0.1", "-p",     "0",
            "-m",     std::to_string(calls), "-r", std::to_string(rate),
            "-nostdin", "-timeout", "50s", "-timeout_error"};
}

// 10,000 datagrams no SIP stack can use: text, binary, empty, stray
// responses and oversized ones, sent in bursts while the calls run.
void FloodJunk(uint16_t port, std::atomic<int>& sent) {
    qztest::UdpPeer peer;
    const std::string kinds[] = {
        "hello there",
        std::string("\x00\x01\x02\x03\xff\xfe", 6),
        "",
        "SIP/2.0 200 OK\r\nCall-ID: nobody@x\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n",
        "INVITE sip:x SIP/2.0\r\nCall-ID: novia\r\n\r\n",
        std::string(20000, 'j'),
    };
    for (int burst = 0; burst < 20; ++burst) {
        for (int i = 0; i < 500; ++i) {
            if (peer.send_to(port, kinds[(burst + i) % 6])) ++sent;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
}

TEST(SipStackWithSipp, TwoThousandCallsAtOneHundredPerSecondAllSucceed) {
    SipTestUA ua;
    ASSERT_TRUE(ua.Start());
    const auto result = RunCommand(SippUac(ua.Port(), 2000, 100), 70000);
    EXPECT_EQ(0, result.exit_code) << result.output;
    EXPECT_EQ(2000, ua.Count().invites.load());
    EXPECT_TRUE(WaitUntil([&] { return ua.DialogCount() == 0; }, std::chrono::seconds(12)))
        << ua.DialogCount() << " dialogs left";
}

TEST(SipStackWithSipp, CallsStillSucceedWhileJunkFloodsThePort) {
    SipTestUA ua;
    ASSERT_TRUE(ua.Start());
    std::atomic<int> junk{0};
    std::thread flood([&] { FloodJunk(ua.Port(), junk); });
    const auto result = RunCommand(SippUac(ua.Port(), 2000, 100), 70000);
    flood.join();
    EXPECT_EQ(10000, junk.load());
    EXPECT_EQ(0, result.exit_code) << result.output;
    EXPECT_TRUE(WaitUntil([&] { return ua.DialogCount() == 0; }, std::chrono::seconds(12)))
        << ua.DialogCount() << " dialogs left";
}

TEST(SipStackWithSipp, CancelledInviteGets487ForTheInviteAnd200ForTheCancel) {
    SipTestUA::Options options;
    options.answerDelay = std::chrono::seconds(30);  // ring until cancelled
    SipTestUA ua(options);
    ASSERT_TRUE(ua.Start());
    const std::string scenario = std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/stack_invite_cancel.xml";
    const auto result = RunCommand({"sipp", "-sf", scenario, "127.0.0.1:" + std::to_string(ua.Port()),
                                    "-i", "127.0.0.1", "-p", "0", "-m", "20", "-r", "10",
                                    "-nostdin", "-timeout", "30s", "-timeout_error"},
                                   45000);
    EXPECT_EQ(0, result.exit_code) << result.output;
    EXPECT_EQ(20, ua.Count().cancels.load());
    EXPECT_TRUE(WaitUntil([&] { return ua.DialogCount() == 0; }, std::chrono::seconds(5)));
}

}  // namespace
