// Two sipp users register with the built-in registrar (answering its digest
// challenge) and one calls the other through the engine's proxy: the
// INVITE reaches the callee with our Via and Max-Forwards 69, the 180 and
// 200 come back with our Record-Route, and the caller's ACK and BYE follow
// that route through the proxy. Checked: both sipp verdicts and the call's
// end as the host is told it. Each peer runs on loopback on free ports,
// bounded in time and stopped by its process id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baresip_home.h"
#include "proxy_host.h"
#include "sip/CQZSIPProxySite.h"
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

class ProxyInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
        engine = std::make_unique<SipEngine>(ProxySiteSettings());
        ASSERT_TRUE(engine->Started());
        // The shared scenario names "u1" in its To; the challenge follows
        // that user's type, the binding the credentials' user.
        for (const char* user : {"1000", "2000", "u1"}) {
            engine->Server()->ProxySetUserInfo(0, user, "pw", 0, 0, "", "", "", -1, "", 0);
            engine->Server()->ProxySetUserAuthType(0, user, QZSIPAPI::QZ_PROXY_AUTH_401);
        }
    }

    std::vector<std::string> Sipp(const std::vector<std::string>& how, uint16_t port) const {
        std::vector<std::string> argv = {"sipp", "127.0.0.1:" + std::to_string(engine->SipPort()),
                                         "-i", "127.0.0.1", "-p", std::to_string(port), "-m", "1",
                                         "-aa", "-timeout", "20", "-timeout_error", "-nostdin"};
        argv.insert(argv.end(), how.begin(), how.end());
        return argv;
    }

    // The user's registration from the port its calls will use.
    void Register(const std::string& user, uint16_t port) {
        PeerProcess sipp(Sipp({"-sf", kScenarios + "register_auth.xml", "-au", user, "-ap", "pw"},
                              port),
                         dir.File("register-" + user + ".log"));
        ASSERT_TRUE(sipp.Started());
        ASSERT_EQ(sipp.Wait(25000), 0) << ReadFileBytes(dir.File("register-" + user + ".log"));
    }

    ScratchDir dir;
    ProxyHost host;
    std::unique_ptr<SipEngine> engine;
};

TEST_F(ProxyInterop, RegisteredSippUsersCallEachOtherThroughTheProxy) {
    const uint16_t callerPort = FreeUdpPort();
    uint16_t calleePort = FreeUdpPort();
    while (calleePort == callerPort) calleePort = FreeUdpPort();
    Register("1000", callerPort);
    Register("2000", calleePort);
    ASSERT_EQ(host.Registered().size(), 2u);

    PeerProcess callee(Sipp({"-sf", kScenarios + "proxy_uas.xml"}, calleePort),
                       dir.File("uas.log"));
    ASSERT_TRUE(callee.Started());
    PeerProcess caller(Sipp({"-sf", kScenarios + "proxy_uac.xml"}, callerPort),
                       dir.File("uac.log"));
    ASSERT_TRUE(caller.Started());
    EXPECT_EQ(caller.Wait(25000), 0) << ReadFileBytes(dir.File("uac.log"));
    EXPECT_EQ(callee.Wait(25000), 0) << ReadFileBytes(dir.File("uas.log"));
    EXPECT_TRUE(WaitUntil([&] { return !host.Ends().empty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(host.Ends(), (std::vector<std::string>{"0 Success"}));
}

} // namespace
} // namespace qztest
