// Subscriptions, MESSAGE and calls of an account against a real presence
// server: kamailio with presence, presence_xml, presence_dialoginfo and an
// sqlite database, started here on a free loopback port with passwords in
// an htable, bounded in time and stopped by its pid. sipp plays the other user (1002): it
// registers, publishes its presence, answers MESSAGEs and calls, and sends
// a MESSAGE of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sip/CQZSIPServer.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"
#include "support/sip_host_reports.h"
#include "support/udp_probe.h"

namespace qztest {
namespace {

// A private kamailio is configured and started for each test, and the engine registers with it as
// 1001 while sipp processes act as 1002. Kamailio's in-memory location table links the two: 1002
// has to be registered from a port before a MESSAGE or INVITE for it can be relayed there. Results
// are checked on both sides, by the engine's events or host reports and by sipp's exit code, and
// the kamailio log is attached to many failures.
const std::string kScenarios = std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/";
const std::string kSchema = "/usr/share/kamailio/db_sqlite/";

// "command -v" is built into the shell, hence the call through sh. It exits with 0 when the
// program is found on the PATH.
bool HaveProgram(const char* name) {
    return RunCommand({"sh", "-c", std::string("command -v ") + name}, 5000).exit_code == 0;
}

// The server program alone isn't enough, so the module files and the SQL schema are looked for
// too. The paths are those of a 64-bit x86 Debian-style install; with any other layout the tests
// are skipped.
bool HavePresenceModules() {
    return RunCommand({"sh", "-c",
                       "test -f /usr/lib/x86_64-linux-gnu/kamailio/modules/presence_xml.so && "
                       "test -f /usr/lib/x86_64-linux-gnu/kamailio/modules/presence_dialoginfo.so && "
                       "test -f /usr/lib/x86_64-linux-gnu/kamailio/modules/db_sqlite.so && "
                       "test -f " + kSchema + "presence-create.sql"},
                      5000)
               .exit_code == 0;
}

std::string PresenceConfig(uint16_t port, const std::string& db, const std::string& ctl) {
    const std::string url = "sqlite://" + db;
    std::string cfg =
        "#!KAMAILIO\n"
        "debug=2\nlog_stderror=yes\nfork=yes\nchildren=2\n"
        "listen=udp:127.0.0.1:" + std::to_string(port) + "\n"
        "mpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n";
    // Modules that others build on come first: tm and sl lead the list, and presence stands before
    // presence_xml and presence_dialoginfo, which plug into it.
    for (const char* module : {"tm", "sl", "pv", "maxfwd", "textops", "siputils", "sanity",
                               "usrloc", "registrar", "auth", "htable", "xlog", "ctl",
                               "db_sqlite", "presence", "presence_xml", "presence_dialoginfo"})
        cfg += std::string("loadmodule \"") + module + ".so\"\n";
    // The order of the route's checks matters. Requests inside a dialog are relayed first, so the
    // ACK and BYE of a call are not challenged. REGISTER is checked against the password of the To
    // user, and what remains after PUBLISH against that of the From user. The credentials are then
    // removed, so they don't travel on to the callee. With force_active, subscriptions become
    // active without stored permission rules, and db_mode 0 keeps registrations in memory.
    cfg += "modparam(\"usrloc\", \"db_mode\", 0)\n"
           "modparam(\"auth\", \"nonce_expire\", 300)\n"
           "modparam(\"htable\", \"htable\", \"users=>size=4;\")\n"
           "modparam(\"ctl\", \"binrpc\", \"unix:" + ctl + "\")\n"
           "modparam(\"presence\", \"db_url\", \"" + url + "\")\n"
           "modparam(\"presence\", \"server_address\", \"sip:127.0.0.1:" + std::to_string(port) + "\")\n"
           "modparam(\"presence_xml\", \"db_url\", \"" + url + "\")\n"
           "modparam(\"presence_xml\", \"force_active\", 1)\n"
           "event_route[htable:mod-init] {\n"
           "  $sht(users=>1001) = \"pw1001\";\n"
           "  $sht(users=>1002) = \"pw1002\";\n"
           "}\n"
           "request_route {\n"
           "  if (!mf_process_maxfwd_header(\"10\")) { sl_send_reply(\"483\", \"Too Many Hops\"); exit; }\n"
           "  if (!sanity_check(\"17895\", \"7\")) { exit; }\n"
           "  if (is_method(\"OPTIONS\")) { sl_send_reply(\"200\", \"OK\"); exit; }\n"
           "  if (has_totag() || is_method(\"ACK\")) { t_relay(); exit; }\n"
           "  if (is_method(\"REGISTER\")) {\n"
           "    if (!pv_www_authenticate(\"$td\", \"$sht(users=>$tU)\", \"0\")) {\n"
           "      www_challenge(\"$td\", \"1\"); exit;\n"
           "    }\n"
           "    if (!save(\"location\")) { sl_reply_error(); }\n"
           "    exit;\n"
           "  }\n"
           "  if (is_method(\"PUBLISH\")) {\n"
           "    if (!t_newtran()) { sl_reply_error(); exit; }\n"
           "    handle_publish(); t_release(); exit;\n"
           "  }\n"
           "  if (!pv_proxy_authenticate(\"$fd\", \"$sht(users=>$fU)\", \"0\")) {\n"
           "    proxy_challenge(\"$fd\", \"1\"); exit;\n"
           "  }\n"
           "  consume_credentials();\n"
           "  if (is_method(\"SUBSCRIBE\")) {\n"
           "    if (!t_newtran()) { sl_reply_error(); exit; }\n"
           "    handle_subscribe(); t_release(); exit;\n"
           "  }\n"
           "  if (is_method(\"MESSAGE|INVITE\")) {\n"
           "    if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Found\"); exit; }\n"
           "    t_relay(); exit;\n"
           "  }\n"
           "  sl_send_reply(\"501\", \"Not Implemented\");\n"
           "}\n";
    return cfg;
}

// Each test gets a new fixture object, and with it its own directory, port, database and server,
// so no registration or published state carries over from one test to the next.
class PresenceAgainstKamailio : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping here leaves SetUp before anything is started, and the test body doesn't run.
        // TearDown still does, which is why it checks the pointer.
        if (!HaveProgram("kamailio") || !HaveProgram("kamcmd") || !HaveProgram("sipp") ||
            !HaveProgram("sqlite3") || !HavePresenceModules())
            GTEST_SKIP() << "kamailio with its presence and sqlite modules is not installed";
        port = FreeUdpPort();
        ASSERT_NE(0, port);
        const std::string db = dir.File("presence.db");
        // The standard script has to come first because it creates the version table, into which
        // the presence script inserts its rows. The exit code tested is that of sqlite3, the last
        // command of the pipe.
        ASSERT_EQ(0, RunCommand({"sh", "-c",
                                 "cat " + kSchema + "standard-create.sql " + kSchema +
                                     "presence-create.sql | sqlite3 " + db},
                                10000)
                         .exit_code);
        ctl = dir.File("ctl.sock");
        ASSERT_TRUE(WriteFileBytes(dir.File("k.cfg"), PresenceConfig(port, db, ctl)));
        // With -DD the main process stays in the foreground, so the child that PeerProcess holds
        // is the server itself and stopping it stops kamailio. -E sends the log to stderr, from
        // where it gets into kamailio.log.
        kamailio = std::make_unique<PeerProcess>(
            std::vector<std::string>{"kamailio", "-f", dir.File("k.cfg"), "-P", dir.File("k.pid"),
                                     "-Y", dir.Path(), "-DD", "-E"},
            dir.File("kamailio.log"));
        ASSERT_TRUE(kamailio->Started());
        bool ready = false;
        // An answer to ul.dump shows that both the control socket and the location table are up.
        // The pauses add up to at most 100 times 50 ms, 5 seconds, plus the time of the kamcmd
        // runs. A server that has exited, for example over a configuration error, ends the loop at
        // once.
        for (int i = 0; i < 100 && !ready && !kamailio->HasExited(); ++i) {
            ready = Kamcmd({"ul.dump"}).exit_code == 0;
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(ready) << KamailioLog();
    }
    void TearDown() override {
        if (kamailio) kamailio->Stop();
    }

    // The vector is taken by value, so the prefix goes into a copy: {"ul.dump"} becomes kamcmd -s
    // unix:<socket> ul.dump.
    CommandResult Kamcmd(std::vector<std::string> args) {
        args.insert(args.begin(), {"kamcmd", "-s", "unix:" + ctl});
        return RunCommand(args, 5000);
    }
    std::string KamailioLog() { return ReadFileBytes(dir.File("kamailio.log")); }
    std::string Proxy() const { return "127.0.0.1:" + std::to_string(port); }

    // The expiry times come back in the events, 120 in RegStatus and 600 in SubscribeStatus, so
    // the tests that compare those strings must change with them. The accept value picks the kind
    // of subscription: with "0" the test receives a presence document, with "1" it expects the
    // dialog package.
    SipEngine::Settings Account(const char* accept = "0") const {
        return {{"qzsrv.sip.reg1.subscribe.accept", accept},
                {"qzsrv.sip.reg.client.num", "1"},
                {"qzsrv.sip.reg1.displayname", "Alice"},
                {"qzsrv.sip.reg1.username", "1001"},
                {"qzsrv.sip.reg1.domain", "127.0.0.1"},
                {"qzsrv.sip.reg1.proxy", Proxy()},
                {"qzsrv.sip.reg1.password", "pw1001"},
                {"qzsrv.sip.reg1.expire", "120"},
                {"qzsrv.sip.reg1.subscribe", "1"},
                {"qzsrv.sip.reg1.subscribe.expire", "600"},
                {"qzsrv.sip.reg1.subscribe.addr", "sip:1002@" + Proxy()}};
    }

    // sipp as 1002 against kamailio (client scenarios) or on its own port
    // (server scenarios, no remote); the exit code is the scenario's verdict.
    std::unique_ptr<PeerProcess> Sipp(const std::string& scenario, uint16_t localPort,
                                      bool client) {
        std::vector<std::string> argv = {"sipp"};
        if (client) argv.push_back(Proxy());
        // The name joins port and scenario, so two scenarios run one after the other on the same
        // port keep separate logs. SippErrors builds the same name and must stay in step.
        const std::string log = dir.File(std::to_string(localPort) + "-" + scenario);
        // One call (-m 1) ends the run, and -timeout_error makes running out of the 30 seconds a
        // failure, so a scenario that hangs can't pass.
        argv.insert(argv.end(), {"-sf", kScenarios + scenario, "-s", "1002", "-au", "1002", "-ap",
                                 "pw1002", "-i", "127.0.0.1", "-p", std::to_string(localPort),
                                 "-mp", std::to_string(FreeUdpPort()), "-m", "1", "-timeout",
                                 "30", "-timeout_error", "-nostdin", "-trace_err",
                                 "-error_file", log + ".err"});
        auto process = std::make_unique<PeerProcess>(argv, log + ".log");
        // The ASSERT macros return without a value and so can't be used in a function that returns
        // one. A failure is recorded here and the caller still gets the process.
        EXPECT_TRUE(process->Started());
        // A server scenario must be listening before the test sends it anything. A client scenario
        // sends first itself, so there is nothing to wait for.
        if (!client) {
            EXPECT_TRUE(WaitForUdpListener(localPort, 5000));
        }
        return process;
    }
    std::string SippErrors(const std::string& scenario, uint16_t localPort) {
        return ReadFileBytes(dir.File(std::to_string(localPort) + "-" + scenario + ".err"));
    }
    // 1002 registers from the port; true when kamailio took it.
    bool Register1002(uint16_t localPort) {
        auto reg = Sipp("presence_register.xml", localPort, true);
        // Waiting for the exit also frees the local port, which the callers then give to a server
        // scenario. Kamailio keeps the contact after this process is gone.
        const int verdict = reg->Wait(15000);
        EXPECT_EQ(verdict, 0) << SippErrors("presence_register.xml", localPort) << KamailioLog();
        return verdict == 0;
    }

    ScratchDir dir;
    uint16_t port = 0;
    std::string ctl;
    // Declared after dir, so it is destroyed before it, while the directory with the server's
    // files is still there.
    std::unique_ptr<PeerProcess> kamailio;
};

TEST_F(PresenceAgainstKamailio, SubscribesWithCredentialsAndNotifyBodiesReachTheHost) {
    // Created before the engine and so destroyed after it, which keeps it in place for as long as
    // the engine can report.
    RecordingSIPHostReports reports;
    SipEngine engine(Account());
    ASSERT_TRUE(engine.Started());
    // Waiting for the bare event name lets a refused registration through as well, so the
    // comparison below shows its text instead of a time-out.
    const auto reg = engine.WaitFor("RegStatus", std::chrono::seconds(10));
    ASSERT_TRUE(reg.has_value()) << KamailioLog();
    EXPECT_EQ(*reg, "RegStatus CH 0|Status 1|RegTime 120");
    // The SUBSCRIBE goes out after the registration, is challenged and
    // answered with the account's credentials.
    const auto sub = engine.WaitFor("SubscribeStatus", std::chrono::seconds(10));
    ASSERT_TRUE(sub.has_value()) << KamailioLog();
    EXPECT_EQ(*sub, "SubscribeStatus CH 0|Status 1|RegTime 600");

    const uint16_t sippPort = FreeUdpPort();
    auto publish = Sipp("presence_publish.xml", sippPort, true);
    EXPECT_EQ(publish->Wait(15000), 0) << SippErrors("presence_publish.xml", sippPort);
    // A first NOTIFY can arrive before anything has been published. Waiting for the note's text
    // picks the one that carries 1002's published state.
    const auto notify = reports.WaitForNotify("qz-open-note", std::chrono::seconds(10));
    ASSERT_TRUE(notify.has_value()) << KamailioLog();
    EXPECT_EQ(notify->id, 0);
    // Only the start is compared, because the state can carry parameters, as in
    // "active;expires=600".
    EXPECT_EQ(notify->state.rfind("active", 0), 0u) << notify->state;
    EXPECT_EQ(notify->contentType, "application/pidf+xml");
    EXPECT_NE(notify->body.find("<basic>open</basic>"), std::string::npos) << notify->body;
}

TEST_F(PresenceAgainstKamailio, DialogStateIsSubscribedWithItsOwnEventPackage) {
    RecordingSIPHostReports reports;
    SipEngine engine(Account("1"));
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.WaitFor("RegStatus CH 0|Status 1", std::chrono::seconds(10)))
        << KamailioLog();
    // Event "dialog" with Accept application/dialog-info+xml (RFC 4235):
    // the server's dialog package takes it.
    const auto sub = engine.WaitFor("SubscribeStatus", std::chrono::seconds(10));
    ASSERT_TRUE(sub.has_value()) << KamailioLog();
    EXPECT_EQ(*sub, "SubscribeStatus CH 0|Status 1|RegTime 600");
    // Its first NOTIFY (no dialog to tell of yet) reaches the host.
    const auto notify = reports.WaitForNotify("", std::chrono::seconds(10));
    ASSERT_TRUE(notify.has_value()) << KamailioLog();
    EXPECT_EQ(notify->id, 0);
    EXPECT_EQ(notify->state.rfind("active", 0), 0u) << notify->state;
}

TEST_F(PresenceAgainstKamailio, MessageIsRelayedAndAnsweredOrTimesOutWhenOffline) {
    SipEngine engine(Account());
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.WaitFor("RegStatus CH 0|Status 1", std::chrono::seconds(10)))
        << KamailioLog();
    const uint16_t sippPort = FreeUdpPort();
    // The order is fixed: the registration has to finish first, since it uses the same port as the
    // server scenario started next, and without it kamailio would answer the MESSAGE with 404.
    ASSERT_TRUE(Register1002(sippPort));
    auto uas = Sipp("presence_uas_message.xml", sippPort, false);
    const std::string to = "<sip:1002@" + Proxy() + ">";
    engine.Server()->SendMessageText(0, "<sip:1001@127.0.0.1>", to.c_str(), "hello");
    const auto delivered = engine.WaitFor("MessageTextDelivered", std::chrono::seconds(10));
    ASSERT_TRUE(delivered.has_value()) << KamailioLog();
    EXPECT_EQ(*delivered, "MessageTextDelivered CH 0|Code 200|Txt OK");
    EXPECT_EQ(uas->Wait(10000), 0) << SippErrors("presence_uas_message.xml", sippPort);

    // Nobody registered as 1003: kamailio's 404 ends with the time-out.
    const auto sent = std::chrono::steady_clock::now();
    const std::string offline = "<sip:1003@" + Proxy() + ">";
    // Channel 1 keeps this result apart from that of the first message, which was sent on channel
    // 0.
    engine.Server()->SendMessageText(1, "<sip:1001@127.0.0.1>", offline.c_str(), "anyone?");
    const auto late = engine.WaitFor("MessageTextDelivered", std::chrono::seconds(12));
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(*late, "MessageTextDelivered CH 1|Code 408|Txt Request Timeout");
    // The 404 comes back quickly, so a lower limit of 5 seconds shows that the result was reported
    // by the timer and not by the reply.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
}

TEST_F(PresenceAgainstKamailio, InboundMessageReachesTheHost) {
    RecordingSIPHostReports reports;
    SipEngine engine(Account());
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.WaitFor("RegStatus CH 0|Status 1", std::chrono::seconds(10)))
        << KamailioLog();
    const uint16_t sippPort = FreeUdpPort();
    auto sender = Sipp("presence_send_message.xml", sippPort, true);
    EXPECT_EQ(sender->Wait(15000), 0) << SippErrors("presence_send_message.xml", sippPort)
                                      << KamailioLog();
    // Nothing waits here: the test relies on the engine having reported the message by the time
    // sipp's scenario has ended.
    const auto messages = reports.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The message belongs to no call, so it is reported with -1 in place of a channel number.
    EXPECT_EQ(messages[0].channel, -1);
    EXPECT_NE(messages[0].from.find("sip:1002@127.0.0.1"), std::string::npos);
    EXPECT_NE(messages[0].text.find("qz-inbound-text"), std::string::npos);
}

TEST_F(PresenceAgainstKamailio, MakeOnTheAccountGoesThroughTheProxy) {
    SipEngine engine(Account());
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.WaitFor("RegStatus CH 0|Status 1", std::chrono::seconds(10)))
        << KamailioLog();
    const uint16_t sippPort = FreeUdpPort();
    ASSERT_TRUE(Register1002(sippPort));
    // The scenario's @USER@ and @PORT@ fields: the contact kamailio found.
    std::string scenario = ReadFileBytes(kScenarios + "presence_uas_call.xml");
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"@USER@", "1002"}, {"@PORT@", std::to_string(sippPort)}})
        for (size_t at = scenario.find(mark); at != std::string::npos; at = scenario.find(mark, at))
            scenario.replace(at, mark.size(), value);
    ASSERT_TRUE(WriteFileBytes(dir.File("call.xml"), scenario));
    // The command is built here because the helper takes scenarios only from the source tree, and
    // this one is the filled-in copy in the scratch directory.
    std::vector<std::string> argv = {"sipp", "-sf", dir.File("call.xml"), "-i", "127.0.0.1",
                                     "-p", std::to_string(sippPort), "-mp",
                                     std::to_string(FreeUdpPort()), "-m", "1", "-timeout", "30",
                                     "-timeout_error", "-nostdin", "-trace_err", "-error_file",
                                     dir.File("call.err")};
    PeerProcess uas(argv, dir.File("call.log"));
    ASSERT_TRUE(uas.Started());
    ASSERT_TRUE(WaitForUdpListener(sippPort, 5000));
    // The callee's address is kamailio's, not sipp's, so the call can connect only if the engine
    // answers the proxy's challenge and kamailio finds the contact registered above.
    ASSERT_TRUE(engine.Command("Make CH 0|Caller sip:1001@127.0.0.1|Callee sip:1002@" + Proxy()));
    ASSERT_TRUE(engine.WaitFor("Connected CH 0", std::chrono::seconds(10))) << KamailioLog();
    ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    EXPECT_TRUE(engine.WaitFor("Idle CH 0"));
    EXPECT_EQ(uas.Wait(15000), 0) << ReadFileBytes(dir.File("call.err"));
}

} // namespace
} // namespace qztest
