// A call a channel was offered, transferred by the host before it answered
// ("Transfer CH n|Callee ..."): the channel hands the sipp caller's INVITE
// to the built-in proxy, which routes it to a sipp callee. Checked: both
// sipp verdicts (the callee sees our Via and Max-Forwards 69, the caller's
// ACK and BYE follow our Record-Route), the channel going idle at the
// hand-over, and the ends of the calls as the host is told them. Each peer
// runs on loopback on free ports, bounded in time and stopped by its
// process id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baresip_home.h"
#include "proxy_host.h"
#include "sip/CQZSIPServer.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"
#include "support/wait_until.h"

namespace qztest {
namespace {

const std::string kScenarios = std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/";

class ProxyHandOverInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
        engine = std::make_unique<SipEngine>(ProxySiteSettings());
        ASSERT_TRUE(engine->Started());
    }

    std::vector<std::string> Sipp(const std::string& scenario, uint16_t port) const {
        return {"sipp", "127.0.0.1:" + std::to_string(engine->SipPort()),
                "-sf", kScenarios + scenario, "-i", "127.0.0.1", "-p", std::to_string(port),
                "-m", "1", "-aa", "-timeout", "20", "-timeout_error", "-nostdin"};
    }

    ScratchDir dir;
    ProxyHost host{"channel"};
    std::unique_ptr<SipEngine> engine;
};

TEST_F(ProxyHandOverInterop, AnOfferedCallTransferredGoesThroughTheProxyToTheTarget) {
    const uint16_t calleePort = FreeUdpPort();
    uint16_t callerPort = FreeUdpPort();
    while (callerPort == calleePort) callerPort = FreeUdpPort();
    PeerProcess callee(Sipp("proxy_uas.xml", calleePort), dir.File("uas.log"));
    ASSERT_TRUE(callee.Started());
    ASSERT_TRUE(WaitForUdpListener(calleePort, 5000)) << ReadFileBytes(dir.File("uas.log"));
    PeerProcess caller(Sipp("handover_uac.xml", callerPort), dir.File("uac.log"));
    ASSERT_TRUE(caller.Started());

    const auto offered = engine->WaitFor("Offered CH ");
    ASSERT_TRUE(offered) << ReadFileBytes(dir.File("uac.log"));
    const std::string head = offered->substr(0, offered->find('|'));
    const std::string channel = head.substr(head.rfind(' ') + 1);
    ASSERT_TRUE(engine->Command("Transfer CH " + channel + "|Callee sip:2000@127.0.0.1:" +
                                std::to_string(calleePort)));
    const auto idle = engine->WaitFor("Idle CH " + channel);
    EXPECT_TRUE(idle) << "the channel is free once the proxy has the call";

    EXPECT_EQ(caller.Wait(25000), 0) << ReadFileBytes(dir.File("uac.log"));
    EXPECT_EQ(callee.Wait(25000), 0) << ReadFileBytes(dir.File("uas.log"));
    for (const std::string& line : engine->Seen()) {
        EXPECT_NE(line.rfind("Error CH " + channel + "|", 0), 0u) << line;
    }
    // The session the hand-over made is the one call the proxy reports.
    EXPECT_TRUE(WaitUntil([&] { return !host.Ends().empty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(host.Ends(), (std::vector<std::string>{"0 Success"}));
}

} // namespace
} // namespace qztest
