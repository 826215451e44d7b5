// Two baresip users register with the built-in registrar (answering its
// digest challenge) and one calls the other through the engine's proxy
// with the RTP relay on: each plays its own tone, and each hears the
// other's (sox reads the frequency of what each recorded). Each peer runs
// on loopback on free ports, bounded in time and stopped by its process id.
#include <gtest/gtest.h>

#include <string>

#include "baresip_home.h"
#include "proxy_host.h"
#include "sip/CQZSIPServer.h"
#include "support/peer_process.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"
#include "support/wait_until.h"

namespace qztest {
namespace {

TEST(ProxyBaresipInterop, RegisteredUsersHearEachOthersToneThroughTheRelay) {
    for (const char* program : {"baresip", "sox"}) {
        if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
    }
    ProxyHost host;
    SipEngine engine(ProxySiteSettings({{"qzsrv.sip.proxy.site1.udp.relay", "1"},
                                        {"qzsrv.sip.udp.switch.group", "2"}}));
    ASSERT_TRUE(engine.Started());
    const std::string registrar = "127.0.0.1:" + std::to_string(engine.SipPort());
    for (const char* user : {"1000", "2000"}) {
        engine.Server()->ProxySetUserInfo(0, user, "pw", 0, 0, "", "", "", -1, "", 0);
    }
    // Each registers its AOR with the engine; the callee answers by itself.
    ScratchDir calleeDir;
    ScratchDir callerDir;
    BaresipHome callee(calleeDir, 12, true, 600);
    BaresipHome caller(callerDir, 4, false, 1000);
    ASSERT_TRUE(callee.ok && caller.ok);
    const auto account = [&](const char* user, bool answer) {
        return "<sip:" + std::string(user) + "@" + registrar +
               ">;auth_pass=pw;regint=600;audio_codecs=PCMU" + (answer ? ";answermode=auto" : "") +
               "\n";
    };
    ASSERT_TRUE(WriteFileBytes(calleeDir.File("accounts"), account("2000", true)));
    ASSERT_TRUE(WriteFileBytes(callerDir.File("accounts"), account("1000", false)));

    PeerProcess answering({"baresip", "-f", callee.path, "-t", "14"}, calleeDir.File("log"));
    ASSERT_TRUE(answering.Started());
    ASSERT_TRUE(WaitUntil([&] { return host.Registered().size() == 1; }, std::chrono::seconds(8)))
        << ReadFileBytes(calleeDir.File("log"));
    PeerProcess calling({"baresip", "-f", caller.path, "-t", "9", "-e",
                         "/dial sip:2000@" + registrar},
                        callerDir.File("log"));
    ASSERT_TRUE(calling.Started());
    calling.Wait(15000);
    answering.Stop();
    const std::string logs =
        ReadFileBytes(callerDir.File("log")) + "\n---\n" + ReadFileBytes(calleeDir.File("log"));

    const std::string callerHeard = FindFile(caller.path, "-dec.wav");
    const std::string calleeHeard = FindFile(callee.path, "-dec.wav");
    ASSERT_FALSE(callerHeard.empty()) << logs;
    ASSERT_FALSE(calleeHeard.empty()) << logs;
    // The first second holds the set-up; the tones follow.
    EXPECT_NEAR(RoughFrequency(callerHeard, "1 2"), 600, 60) << "the caller heard the callee";
    EXPECT_NEAR(RoughFrequency(calleeHeard, "1 2"), 1000, 100) << "the callee heard the caller";
    EXPECT_TRUE(WaitUntil([&] { return !host.Ends().empty(); }, std::chrono::seconds(5))) << logs;
}

} // namespace
} // namespace qztest
