// The client accounts against a real registrar: kamailio, started here on a
// free loopback port with digest authentication (qop=auth) and locations in
// memory, bounded in time and stopped by its pid. The engine registers an
// account from its settings, kamailio's location table shows the binding,
// a wrong password is reported as RegStatus 0, and stopping the engine
// removes the binding.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "sip/CQZSIPServer.h"
#include "support/sip_engine.h"

namespace qztest {
namespace {

// Checks the engine's account handling from both ends: the RegStatus lines it reports and the
// bindings the registrar holds. SetUp writes a configuration, starts kamailio and polls it through
// kamcmd until it answers; each test then starts an engine whose account points at that port and
// compares its lines with a dump of the location table. Configuration, control socket, pid file
// and log share one scratch folder. Without kamailio or kamcmd on the path the tests are skipped.
bool HaveProgram(const char* name) {
    return RunCommand({"sh", "-c", std::string("command -v ") + name}, 5000).exit_code == 0;
}

// The password is written into the script and applies to whatever user registers, which is why
// account 1002 is accepted with pw1001 as well.
std::string RegistrarConfig(uint16_t port, const std::string& password, const std::string& ctl) {
    std::string cfg =
        "#!KAMAILIO\n"
        "debug=2\nlog_stderror=yes\nfork=yes\nchildren=2\n"
        "listen=udp:127.0.0.1:" + std::to_string(port) + "\n"
        "mpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n";
    for (const char* module : {"tm", "sl", "pv", "maxfwd", "textops", "siputils", "sanity",
                               "usrloc", "registrar", "auth", "xlog", "ctl"})
        cfg += std::string("loadmodule \"") + module + ".so\"\n";
    // The order in the REGISTER branch matters: a request without a matching digest is challenged
    // and ends there, so save runs only for an authenticated one and a wrong password can leave no
    // binding. The ctl socket set here is the one Dump talks to.
    cfg += "modparam(\"usrloc\", \"db_mode\", 0)\n"
           "modparam(\"auth\", \"nonce_expire\", 300)\n"
           "modparam(\"ctl\", \"binrpc\", \"unix:" + ctl + "\")\n"
           "request_route {\n"
           "  if (!mf_process_maxfwd_header(\"10\")) { sl_send_reply(\"483\", \"Too Many Hops\"); exit; }\n"
           "  if (!sanity_check(\"17895\", \"7\")) { exit; }\n"
           "  if (is_method(\"OPTIONS\")) { sl_send_reply(\"200\", \"OK\"); exit; }\n"
           "  if (is_method(\"REGISTER\")) {\n"
           "    if (!pv_www_authenticate(\"$td\", \"" + password + "\", \"0\")) {\n"
           "      www_challenge(\"$td\", \"1\"); exit;\n"
           "    }\n"
           "    if (!save(\"location\")) { sl_reply_error(); }\n"
           "    exit;\n"
           "  }\n"
           "  sl_send_reply(\"501\", \"Not Implemented\");\n"
           "}\n";
    return cfg;
}

class AccountsAgainstKamailio : public ::testing::Test {
  protected:
    void SetUp() override {
        // kamcmd is needed too, since both the readiness check and the binding checks go through
        // it.
        if (!HaveProgram("kamailio") || !HaveProgram("kamcmd"))
            GTEST_SKIP() << "kamailio is not installed";
        port = FreeUdpPort();
        ASSERT_NE(0, port);
        ctl = dir.File("ctl.sock");
        ASSERT_TRUE(WriteFileBytes(dir.File("k.cfg"), RegistrarConfig(port, "pw1001", ctl)));
        // With -DD kamailio does not turn itself into a daemon, so the process started here stays
        // the one that Stop ends.
        kamailio = std::make_unique<PeerProcess>(
            std::vector<std::string>{"kamailio", "-f", dir.File("k.cfg"), "-P", dir.File("k.pid"),
                                     "-Y", dir.Path(), "-DD", "-E"},
            dir.File("kamailio.log"));
        ASSERT_TRUE(kamailio->Started());
        bool ready = false;
        // Up to 100 tries with 50 ms between them, about 5 seconds of sleeping plus the time of
        // the commands. The loop ends early when kamailio has exited, for example over a bad
        // configuration.
        for (int i = 0; i < 100 && !ready && !kamailio->HasExited(); ++i) {
            ready = Dump().exit_code == 0;
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(ready) << ReadFileBytes(dir.File("kamailio.log"));
    }
    void TearDown() override {
        // TearDown also runs after a skip or an early failure in SetUp, when no process was
        // created.
        if (kamailio) kamailio->Stop();
    }

    CommandResult Dump() { return RunCommand({"kamcmd", "-s", "unix:" + ctl, "ul.dump"}, 5000); }

    // Settings count accounts from 1 while the engine reports them from 0, so reg1 shows up as CH
    // 0. The proxy carries the registrar's port, because the domain alone does not name it.
    SipEngine::Settings Account(const std::string& password) const {
        return {{"qzsrv.sip.reg.client.num", "1"},
                {"qzsrv.sip.reg1.displayname", "Alice"},
                {"qzsrv.sip.reg1.username", "1001"},
                {"qzsrv.sip.reg1.domain", "127.0.0.1"},
                {"qzsrv.sip.reg1.proxy", "127.0.0.1:" + std::to_string(port)},
                {"qzsrv.sip.reg1.password", password},
                {"qzsrv.sip.reg1.expire", "120"}};
    }

    ScratchDir dir;
    uint16_t port = 0;
    std::string ctl;
    std::unique_ptr<PeerProcess> kamailio;
};

TEST_F(AccountsAgainstKamailio, RegistersWithDigestAndStopRemovesTheBinding) {
    {
        // The inner block ends the engine's life before the last dump; its destruction is the stop
        // whose effect is checked there.
        SipEngine engine(Account("pw1001"));
        ASSERT_TRUE(engine.Started());
        const auto line = engine.WaitFor("RegStatus", std::chrono::seconds(10));
        ASSERT_TRUE(line.has_value()) << ReadFileBytes(dir.File("kamailio.log"));
        EXPECT_EQ(*line, "RegStatus CH 0|Status 1|RegTime 120");
        const CommandResult dump = Dump();
        ASSERT_EQ(dump.exit_code, 0);
        // The contact includes the engine's own SIP port, which ties the binding to this engine.
        const std::string contact = "sip:1001@127.0.0.1:" + std::to_string(engine.SipPort());
        EXPECT_NE(dump.output.find(contact), std::string::npos) << dump.output;
        EXPECT_NE(dump.output.find("QZAPISIPUA"), std::string::npos) << dump.output;

        // An account the host adds registers too, and goes with its binding.
        const uint32_t handle = engine.Server()->SIPAccountAdd(
            "Bob", "1002", "127.0.0.1", ("127.0.0.1:" + std::to_string(port)).c_str(), "",
            "pw1001", 120, 1, 0, 10, 1);
        // A handle of 0 means that the account was not added.
        ASSERT_NE(handle, 0u);
        // The account from the settings holds index 0, so the added one gets 1, the number its
        // RegStatus lines use as CH.
        EXPECT_EQ(engine.Server()->SIPAccountIndex(handle), 1);
        const auto added = engine.WaitFor("RegStatus CH 1", std::chrono::seconds(10));
        ASSERT_TRUE(added.has_value());
        EXPECT_EQ(*added, "RegStatus CH 1|Status 1|RegTime 120");
        ASSERT_TRUE(engine.Command("GetRegStatus CH 1"));
        const auto asked = engine.WaitFor("RegStatus CH 1", std::chrono::seconds(5));
        ASSERT_TRUE(asked.has_value());
        EXPECT_EQ(*asked, "RegStatus CH 1|Status 1|RegTime 120");
        EXPECT_NE(Dump().output.find("sip:1002@"), std::string::npos);
        // The table is dumped soon after this with no wait, so the call must not return before the
        // registrar has dropped the binding. The handle is unknown afterwards and gives -1, while
        // the first account remains.
        engine.Server()->SIPAccountRemove(handle);
        EXPECT_EQ(engine.Server()->SIPAccountIndex(handle), -1);
        EXPECT_EQ(engine.Server()->SIPAccountCount(), 1);
        EXPECT_EQ(Dump().output.find("sip:1002@"), std::string::npos) << Dump().output;
    }
    // The engine's stop sent the expires-0 REGISTER and waited for its answer.
    const CommandResult after = Dump();
    // Checked before the search, because a failed command would print no binding either and the
    // test would pass for the wrong reason.
    ASSERT_EQ(after.exit_code, 0);
    EXPECT_EQ(after.output.find("sip:1001@"), std::string::npos) << after.output;
}

TEST_F(AccountsAgainstKamailio, WrongPasswordIsReportedAndRetried) {
    SipEngine engine(Account("wrong"));
    ASSERT_TRUE(engine.Started());
    const auto line = engine.WaitFor("RegStatus", std::chrono::seconds(10));
    ASSERT_TRUE(line.has_value()) << ReadFileBytes(dir.File("kamailio.log"));
    // RegTime is still the configured 120 on a refusal; only Status tells the two outcomes apart.
    EXPECT_EQ(*line, "RegStatus CH 0|Status 0|RegTime 120");
    // A new attempt after the retry interval (10 s), refused again.
    const auto again = engine.WaitFor("RegStatus", std::chrono::seconds(15));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, "RegStatus CH 0|Status 0|RegTime 120");
    EXPECT_EQ(Dump().output.find("sip:1001@"), std::string::npos);
}

} // namespace
} // namespace qztest
