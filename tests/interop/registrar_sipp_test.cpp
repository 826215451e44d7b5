// Real user agents register with the built-in registrar: sipp answers our
// 401 digest challenge with [authentication] (the shared scenario as it
// stands, once and for many To users with one account's credentials),
// with the right and a wrong password; baresip registers an account and
// shows "200 OK". Checked: sipp's verdict, the registrations the host is told
// of, and that nobody is bound by a wrong password. Each peer runs on
// loopback on free ports, bounded in time and stopped by its process id.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "baresip_home.h"
#include "sip/CQZSIPProxySite.h"
#include "sip/CQZSIPProxyReports.h"
#include "sip/CQZSIPServer.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"

namespace qztest {
namespace {

// Runs sipp and baresip as clients of an engine living in the test process, and judges each run
// both by the client's result and by what the registrar did. A test first calls Start to create
// the engine and its users, then launches a client aimed at the port the engine reports.
// Registrations come back through a callback object that collects users, user agents and a count
// under a mutex. Two tests also look up a user's contact in the proxy site, which has to be empty
// for a user nobody bound.
const std::string kScenarios = std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/";

class Registrations : public QZSIPAPI::CQZSIPProxyReports {
  public:
    Registrations() { QZSIPAPI::SetSIPProxyReports(this); }
    ~Registrations() override { QZSIPAPI::SetSIPProxyReports(nullptr); }
    void On_ProxyUserRegistered(int32_t, const QZSIPAPI::ProxyRegistration& r) override {
        std::lock_guard<std::mutex> lock(mutex);
        // In SIP an expiry of zero removes a binding, so only positive values count as
        // registrations.
        if (r.expires > 0) {
            users.insert(r.user);
            userAgents.insert(r.userAgent);
            ++registrations;
        }
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return registrations;
    }
    // Counts reports, while the sets hold distinct names: 200 registrations of one account give
    // 200 here and a single entry in users.
    size_t registrations = 0;
    std::mutex mutex;
    std::set<std::string> users;
    std::set<std::string> userAgents;
};

class RegistrarInterop : public ::testing::Test {
  protected:
    // One site for 127.0.0.1 whose users u0 to u<count> (password
    // "secret") are challenged with 401, as the scenarios expect.
    void Start(int users) {
        engine = std::make_unique<SipEngine>(
            SipEngine::Settings{{"qzsrv.sip.proxy.sites.num", "1"},
                                {"qzsrv.sip.proxy.site1.domain", "127.0.0.1"},
                                {"qzsrv.log.level", "2"}});
        ASSERT_TRUE(engine->Started());
        // The bound is inclusive: Start(2) makes u0, u1 and u2, and Start(0) still makes u0.
        for (int i = 0; i <= users; ++i) {
            std::string user = "u";
            user += std::to_string(i);
            engine->Server()->ProxySetUserInfo(0, user.c_str(), "secret", 0, 0, "", "", "", -1,
                                               "", 0);
            engine->Server()->ProxySetUserAuthType(0, user.c_str(), QZSIPAPI::QZ_PROXY_AUTH_401);
        }
    }

    // Needs Start to have run, because it reads the port from the engine. With -r 100 sipp opens
    // up to 100 calls a second, so 200 calls take about two seconds to launch.
    std::vector<std::string> Sipp(const std::string& scenario, int calls,
                                  const std::vector<std::string>& extra) const {
        std::vector<std::string> argv = {
            "sipp", "127.0.0.1:" + std::to_string(engine->SipPort()), "-sf", kScenarios + scenario,
            "-i", "127.0.0.1", "-p", std::to_string(FreeUdpPort()), "-m", std::to_string(calls),
            "-r", "100", "-aa", "-timeout", "30", "-timeout_error", "-nostdin"};
        // The extra arguments go last so that a repeated option follows the default: a test's
        // "-timeout 5" comes after the 30 above and replaces it.
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    void SetUp() override {
        if (!HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    }

    // The order of these members matters. They are destroyed in reverse, so the engine goes first,
    // while the receiver of its reports still exists, and the scratch directory goes last.
    ScratchDir dir;
    Registrations reports;
    std::unique_ptr<SipEngine> engine;
};

TEST_F(RegistrarInterop, SippAnswersOurChallengeWithTheSharedScenario) {
    Start(2);
    PeerProcess sipp(Sipp("register_auth.xml", 1, {"-au", "u1", "-ap", "secret"}),
                     dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    EXPECT_EQ(sipp.Wait(40000), 0) << ReadFileBytes(dir.File("sipp.log"));
    // Comparing the whole set also shows that u0 and u2, which exist too, were not registered.
    EXPECT_EQ(reports.users, (std::set<std::string>{"u1"}));
}

// sipp's credentials name one user for every call (-au), whatever the To:
// each REGISTER binds that user, and the To users stay unbound.
TEST_F(RegistrarInterop, ManyRegistersWithOneAccountsCredentialsBindOnlyThatAccount) {
    constexpr int kCalls = 200;
    Start(kCalls);
    // This user gets no 401 setting of its own, as the challenge follows the type of the user in
    // the To, which Start has set for u0 to u200.
    engine->Server()->ProxySetUserInfo(0, "account", "secret", 0, 0, "", "", "", -1, "", 0);
    PeerProcess sipp(Sipp("register_auth.xml", kCalls, {"-au", "account", "-ap", "secret"}),
                     dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    EXPECT_EQ(sipp.Wait(60000), 0) << ReadFileBytes(dir.File("sipp.log"));
    // The count proves that every call registered; the set alone would look the same after just
    // one.
    EXPECT_EQ(reports.Count(), static_cast<size_t>(kCalls));
    EXPECT_EQ(reports.users, (std::set<std::string>{"account"}));
    // The site belongs to the running engine, so the server's mutex is held while it is read. The
    // lock ends with the test body, before the fixture destroys the engine. u7 stands as a sample
    // of the To users.
    QZAPI::CMutexLock lock(engine->Server()->GetServerMutex());
    EXPECT_TRUE(engine->Server()->GetProxySite(0)->GetUserInfo("u7").contact.empty());
}

TEST_F(RegistrarInterop, AWrongPasswordRegistersNobody) {
    Start(2);
    PeerProcess sipp(Sipp("register_auth.xml", 1, {"-au", "u1", "-ap", "wrong", "-timeout", "5"}),
                     dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    // A non-zero exit alone could have other causes, so the checks below confirm on the
    // registrar's side that no registration was reported and u1 has no contact.
    EXPECT_NE(sipp.Wait(40000), 0) << "sipp expects a 200 and gets a new challenge";
    EXPECT_EQ(reports.Count(), 0u);
    QZAPI::CMutexLock lock(engine->Server()->GetServerMutex());
    EXPECT_TRUE(engine->Server()->GetProxySite(0)->GetUserInfo("u1").contact.empty());
}

TEST_F(RegistrarInterop, BaresipRegistersAndShows200OK) {
    if (!HaveProgram("baresip")) GTEST_SKIP() << "baresip is not installed";
    Start(0);
    engine->Server()->ProxySetUserInfo(0, "2000", "pw2000", 0, 0, "", "", "", -1, "", 0);
    const uint16_t port = FreeSipPort();
    // Both audio directions use the aubridge module, so baresip needs no sound hardware, and its
    // SIP socket stays on loopback.
    const std::string config = "poll_method\tepoll\n"
                               "sip_listen\t127.0.0.1:" + std::to_string(port) + "\n"
                               "audio_player\taubridge,x\n"
                               "audio_source\taubridge,x\n"
                               "module_path\t/usr/lib/baresip/modules\n"
                               "module\tg711.so\n"
                               "module\taubridge.so\n"
                               "module_app\taccount.so\n"
                               "module_app\tmenu.so\n";
    ASSERT_TRUE(WriteFileBytes(dir.File("config"), config));
    ASSERT_TRUE(WriteFileBytes(dir.File("accounts"),
                               "<sip:2000@127.0.0.1:" + std::to_string(engine->SipPort()) +
                                   ">;auth_pass=pw2000;regint=600\n"));
    PeerProcess baresip({"baresip", "-f", dir.Path(), "-t", "6"}, dir.File("baresip.log"));
    ASSERT_TRUE(baresip.Started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends at the first registration or after ten seconds. Running out of time fails nothing here;
    // the checks on the log and the users decide.
    while (reports.Count() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // baresip was started with "-t 6" and quits by itself; waiting for that lets the log be read
    // complete.
    baresip.Wait(15000);
    const std::string log = ReadFileBytes(dir.File("baresip.log"));
    EXPECT_NE(log.find("200 OK"), std::string::npos) << log;
    EXPECT_EQ(reports.users, (std::set<std::string>{"2000"})) << log;
    // Has to stop the test when the set is empty, because the next line dereferences begin().
    ASSERT_EQ(reports.userAgents.size(), 1u);
    EXPECT_NE(reports.userAgents.begin()->find("baresip"), std::string::npos);
}

} // namespace
} // namespace qztest
