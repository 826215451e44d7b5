// Outgoing calls of the whole engine, driven over the command protocol,
// against sipp as the called party: a call that rings, connects and is
// hung up with a BYE; refused calls ending with the refusal's code; a
// digest challenge answered once with a correct digest and a second one
// that ends the call; hold and retrieve (tshark reads the o= version of
// each offer); a redirect to a second sipp; a caller's REFER to a third
// sipp. tshark, capturing on loopback, must find no malformed SIP or SDP in
// any of these calls.
// Not checked here: media (the call-media tests), incoming calls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/free_ports.h"

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/udp_probe.h"
#include "support/sip_engine.h"

namespace qztest {
namespace {

const std::string kScenarios = std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/";

using qztest::FreeUdpPort;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits until a program's log holds the text.
bool WaitForLog(const std::string& path, const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class CalloutSipp : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(engine.Started());
        StartCapture();
    }

    void TearDown() override { CheckCapture(); }

    // A sipp UAS on a free port, its scenario's @NAME@ fields filled in
    // (@PORT@ is the port); its exit code is the scenario's verdict.
    struct Sipp {
        std::unique_ptr<PeerProcess> process;
        std::string errors;
    };

    Sipp Uas(const std::string& scenario, uint16_t port, const std::vector<std::string>& fields) {
        const std::string filled = Filled(scenario, std::to_string(port), fields, port);
        Sipp uas = Run({"sipp", "-sf", filled, "-i", "127.0.0.1", "-p", std::to_string(port)},
                       filled);
        EXPECT_TRUE(WaitForUdpListener(port, 5000)) << ReadFile(filled + ".log");
        return uas;
    }

    // A sipp UAC calling the engine's "chan" from a free port.
    Sipp Uac(const std::string& scenario, const std::vector<std::string>& fields) {
        const uint16_t port = FreeUdpPort();
        const std::string filled = Filled(scenario, std::to_string(port), fields, port);
        return Run({"sipp", "127.0.0.1:" + std::to_string(engine.SipPort()), "-sf", filled, "-s",
                    "chan", "-i", "127.0.0.1", "-p", std::to_string(port)},
                   filled);
    }

    // The scenario with its @NAME@ fields filled in, in the scratch folder.
    std::string Filled(const std::string& scenario, const std::string& tag,
                       const std::vector<std::string>& fields, uint16_t port) {
        std::string text = ReadFile(kScenarios + scenario);
        std::vector<std::string> all = fields;
        all.insert(all.end(), {"PORT", std::to_string(port)});
        for (size_t i = 0; i + 1 < all.size(); i += 2) {
            const std::string mark = "@" + all[i] + "@";
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
                text.replace(at, mark.size(), all[i + 1]);
        }
        const std::string filled = dir.File(tag + "-" + scenario);
        EXPECT_TRUE(WriteFileBytes(filled, text));
        return filled;
    }

    Sipp Run(std::vector<std::string> argv, const std::string& filled) {
        argv.insert(argv.end(), {"-mp", std::to_string(FreeUdpPort()), "-m", "1", "-timeout",
                                 "30", "-timeout_error", "-nostdin", "-trace_err",
                                 "-error_file", filled + ".err"});
        Sipp sipp{std::make_unique<PeerProcess>(argv, filled + ".log"), filled + ".err"};
        EXPECT_TRUE(sipp.process->Started());
        return sipp;
    }

    // The scenario's verdict, with its error file in the failure text.
    void ExpectPassed(Sipp& uas) { EXPECT_EQ(0, uas.process->Wait(15000)) << ReadFile(uas.errors); }

    std::string Callee(const std::string& user, uint16_t port) const {
        return "sip:" + user + "@127.0.0.1:" + std::to_string(port);
    }

    // tshark on loopback for the engine's SIP port; ready once a marker
    // datagram to a port of its own shows in the file.
    void StartCapture() {
        pcap = dir.File("calls.pcap");
        const std::string log = dir.File("tshark.log");
        const uint16_t marker = FreeUdpPort();
        capture = std::make_unique<PeerProcess>(
            std::vector<std::string>{"tshark", "-i", "lo", "-f",
                                     "udp port " + std::to_string(engine.SipPort()) +
                                         " or udp port " + std::to_string(marker),
                                     "-w", pcap, "-a", "duration:60"},
            log);
        ASSERT_TRUE(capture->Started());
        ASSERT_TRUE(WaitForLog(log, "Capturing on", 10000)) << ReadFile(log);
        const size_t empty = ReadFile(pcap).size();
        UdpProbe probe;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ReadFile(pcap).size() <= empty) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "tshark captures nothing";
            probe.SendTo(marker, "mark", 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void StopCapture() {
        // Let the last datagrams reach the capture before it ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        capture->Stop();
    }

    std::string SipDecode() const {
        return "udp.port==" + std::to_string(engine.SipPort()) + ",sip";
    }

    // The o= session id and version of each INVITE we sent, in CSeq order
    // (a retransmission counted once), as tshark reads them.
    std::vector<std::pair<std::string, int>> OurOfferOrigins() {
        StopCapture();
        const CommandResult out = RunCommand(
            {"tshark", "-r", pcap, "-d", SipDecode(), "-Y",
             "sip.Method == \"INVITE\" && udp.srcport == " + std::to_string(engine.SipPort()),
             "-T", "fields", "-e", "sip.CSeq.seq", "-e", "sdp.owner.sessionid", "-e",
             "sdp.owner.version"},
            20000);
        std::map<long, std::pair<std::string, int>> byCSeq;
        std::istringstream lines(out.output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            long cseq = 0;
            std::string session;
            int version = -1;
            if (fields >> cseq >> session >> version) {
                byCSeq.emplace(cseq, std::make_pair(session, version));
            }
        }
        std::vector<std::pair<std::string, int>> origins;
        for (const auto& [cseq, origin] : byCSeq) origins.push_back(origin);
        return origins;
    }

    void CheckCapture() {
        if (!capture) return;
        StopCapture();
        const std::string decode = SipDecode();
        const CommandResult sip =
            RunCommand({"tshark", "-r", pcap, "-d", decode, "-Y", "sip", "-T", "fields", "-e",
                        "sip.CSeq.method"},
                       20000);
        EXPECT_NE(std::string::npos, sip.output.find("INVITE")) << "the capture holds our calls";
        const CommandResult bad =
            RunCommand({"tshark", "-r", pcap, "-d", decode, "-Y",
                        "_ws.malformed || _ws.expert.severity >= warning"},
                       20000);
        EXPECT_EQ(0, bad.exit_code);
        EXPECT_EQ("", bad.output) << "malformed or suspect SIP/SDP";
    }

    SipEngine engine;
    ScratchDir dir;
    std::string pcap;
    std::unique_ptr<PeerProcess> capture;
};

TEST_F(CalloutSipp, MakeRingsConnectsAndHangUpSendsBye) {
    const uint16_t port = FreeUdpPort();
    auto uas = Uas("callout_uas_answer.xml", port, {"USER", "bob"});
    ASSERT_TRUE(engine.Command("Make CH 0|Caller sip:alice@127.0.0.1|Callee " + Callee("bob", port)));
    const auto dialing = engine.WaitFor("Dialing CH 0");
    ASSERT_TRUE(dialing);
    EXPECT_EQ(Callee("bob", port), EventField(*dialing, "Callee"));
    EXPECT_TRUE(engine.WaitFor("Ringing CH 0"));
    ASSERT_TRUE(engine.WaitFor("Connected CH 0"));
    ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    EXPECT_TRUE(engine.WaitFor("Idle CH 0"));
    ExpectPassed(uas);
}

TEST_F(CalloutSipp, RefusedCallsEndWithTheRefusalsCode) {
    struct Case {
        const char* status;
        const char* reason;
    } cases[] = {{"486", "Busy Here"}, {"404", "Not Found"}};
    for (const Case& c : cases) {
        const uint16_t port = FreeUdpPort();
        auto uas = Uas("callout_uas_reject.xml", port, {"STATUS", c.status, "REASON", c.reason});
        ASSERT_TRUE(engine.Command("Make CH 0|Caller sip:alice@127.0.0.1|Callee " +
                                   Callee("bob", port)));
        ASSERT_TRUE(engine.WaitFor("Dialing CH 0"));
        const auto idle = engine.WaitFor("Idle CH 0");
        ASSERT_TRUE(idle) << c.status;
        EXPECT_EQ(c.status, EventField(*idle, "CODE"));
        EXPECT_EQ(c.reason, EventField(*idle, "DESC"));
        ExpectPassed(uas);
    }
}

TEST_F(CalloutSipp, AChallengeIsAnsweredOnceAndARefusalEndsTheCall) {
    const uint16_t port = FreeUdpPort();
    auto uas = Uas("callout_uas_auth.xml", port, {"PASSWORD", "secret"});
    ASSERT_TRUE(engine.Command("MakeEx CH 0|Caller sip:alice@127.0.0.1|Callee " +
                               Callee("bob", port) + "|AuthName alice|AuthPassword secret"));
    const auto idle = engine.WaitFor("Idle CH 0");
    ASSERT_TRUE(idle);
    EXPECT_EQ("401", EventField(*idle, "CODE")) << "a 403 means the digest was wrong";
    ExpectPassed(uas);
}

// A blind REFER from the caller: 202, a NOTIFY "SIP/2.0 100 Trying" and a
// NOTIFY "SIP/2.0 200 OK" (the referrer's scenario checks them), the
// referrer's BYE ends the call, and the referred call reaches the third
// party from the identity the referrer called.
TEST_F(CalloutSipp, AReferFromTheCallerIsNotifiedAndReachesTheThirdParty) {
    const uint16_t carolPort = FreeUdpPort();
    auto carol = Uas("callout_uas_referred.xml", carolPort,
                     {"USER", "carol", "FROM", "sip:chan@127.0.0.1"});
    auto referrer = Uac("callin_uac_refer.xml", {"TARGET", Callee("carol", carolPort)});
    ASSERT_TRUE(engine.WaitFor("Offered CH 0"));
    ASSERT_TRUE(engine.Command("Answer CH 0"));
    ASSERT_TRUE(engine.WaitFor("Connected CH 0"));
    const auto transfering = engine.WaitFor("Transfering CH 0");
    ASSERT_TRUE(transfering);
    EXPECT_EQ("<" + Callee("carol", carolPort) + ">", EventField(*transfering, "Callee"));
    ASSERT_TRUE(engine.WaitFor("Idle CH 0"));
    const auto dialing = engine.WaitFor("Dialing CH 0");
    ASSERT_TRUE(dialing);
    EXPECT_EQ("<" + Callee("carol", carolPort) + ">", EventField(*dialing, "Callee"));
    ASSERT_TRUE(engine.WaitFor("Connected CH 0"));
    ExpectPassed(referrer);
    ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    EXPECT_TRUE(engine.WaitFor("Idle CH 0"));
    ExpectPassed(carol);
}

// Hold and retrieve of a call we placed: the re-INVITEs offer sendonly,
// then sendrecv (the scenario checks), each answer moves the call, and
// tshark finds the offers well formed.
TEST_F(CalloutSipp, HoldOffersSendonlyThenSendrecvAndEachAnswerMovesTheCall) {
    const uint16_t port = FreeUdpPort();
    auto uas = Uas("callout_uas_hold.xml", port, {});
    ASSERT_TRUE(engine.Command("Make CH 0|Caller sip:alice@127.0.0.1|Callee " + Callee("bob", port)));
    ASSERT_TRUE(engine.WaitFor("Connected CH 0"));
    ASSERT_TRUE(engine.Command("Hold CH 0"));
    EXPECT_TRUE(engine.WaitFor("Holding CH 0|Status 1"));
    ASSERT_TRUE(engine.Command("Hold CH 0"));
    EXPECT_TRUE(engine.WaitFor("Holding CH 0|Status 0"));
    ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    EXPECT_TRUE(engine.WaitFor("Idle CH 0"));
    ExpectPassed(uas);
    // Each re-INVITE is a new offer of the same session (RFC 3264 section
    // 8): the o= version rises by one, the session id stays.
    const auto origins = OurOfferOrigins();
    ASSERT_EQ(origins.size(), 3u) << "the INVITE and two re-INVITEs";
    for (size_t i = 1; i < origins.size(); ++i) {
        EXPECT_EQ(origins[i].first, origins[0].first);
        EXPECT_EQ(origins[i].second, origins[i - 1].second + 1) << "offer " << i;
    }
}

TEST_F(CalloutSipp, ARedirectIsFollowedToTheSecondParty) {
    const uint16_t carolPort = FreeUdpPort();
    auto carol = Uas("callout_uas_answer.xml", carolPort, {"USER", "carol"});
    const uint16_t port = FreeUdpPort();
    auto redirector = Uas("callout_uas_redirect.xml", port, {"TARGET", "<" + Callee("carol", carolPort) + ">"});
    ASSERT_TRUE(engine.Command("Make CH 0|Caller sip:alice@127.0.0.1|Callee " + Callee("bob", port)));
    ASSERT_TRUE(engine.WaitFor("Dialing CH 0"));
    const auto moved = engine.WaitFor("Idle CH 0");
    ASSERT_TRUE(moved);
    EXPECT_EQ("302", EventField(*moved, "CODE"));
    const auto again = engine.WaitFor("Dialing CH 0");
    ASSERT_TRUE(again);
    EXPECT_EQ("<" + Callee("carol", carolPort) + ">", EventField(*again, "Callee"));
    ASSERT_TRUE(engine.WaitFor("Connected CH 0"));
    ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    EXPECT_TRUE(engine.WaitFor("Idle CH 0"));
    ExpectPassed(redirector);
    ExpectPassed(carol);
}

}  // namespace
}  // namespace qztest

namespace qztest {
namespace {

TEST_F(CalloutSipp, AnAnswerCrossingOurCancelIsAcknowledgedAndEnded) {
    const uint16_t port = FreeUdpPort();
    auto uas = Uas("callout_uas_crossed.xml", port, {"PAUSE", "100"});
    ASSERT_TRUE(engine.Command("Make CH 0|Caller sip:alice@127.0.0.1|Callee " + Callee("bob", port)));
    ASSERT_TRUE(engine.WaitFor("Ringing CH 0"));
    ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    EXPECT_TRUE(engine.WaitFor("Idle CH 0"));
    ExpectPassed(uas);
}

TEST_F(CalloutSipp, AnAnswerToACallAlreadyResetGetsAckAndBye) {
    const uint16_t port = FreeUdpPort();
    auto uas = Uas("callout_uas_crossed.xml", port, {"PAUSE", "1500"});
    ASSERT_TRUE(engine.Command("Make CH 0|Caller sip:alice@127.0.0.1|Callee " + Callee("bob", port)));
    ASSERT_TRUE(engine.WaitFor("Ringing CH 0"));
    ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A HangUp of a disconnecting call resets it at once.
    ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    EXPECT_TRUE(engine.WaitFor("Idle CH 0"));
    ExpectPassed(uas);
}

}  // namespace
}  // namespace qztest

namespace qztest {
namespace {

TEST_F(CalloutSipp, ARepeatedAnswerIsAcknowledgedAgain) {
    const uint16_t port = FreeUdpPort();
    auto uas = Uas("callout_uas_repeat_ok.xml", port, {});
    ASSERT_TRUE(engine.Command("Make CH 0|Caller sip:alice@127.0.0.1|Callee " + Callee("bob", port)));
    ASSERT_TRUE(engine.WaitFor("Connected CH 0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    EXPECT_TRUE(engine.WaitFor("Idle CH 0"));
    ExpectPassed(uas);
}

TEST_F(CalloutSipp, AnAnswerWithoutACommonCodecIsAcknowledgedAndEnded) {
    const uint16_t port = FreeUdpPort();
    auto uas = Uas("callout_uas_bad_sdp.xml", port, {});
    ASSERT_TRUE(engine.Command("Make CH 0|Caller sip:alice@127.0.0.1|Callee " + Callee("bob", port)));
    const auto idle = engine.WaitFor("Idle CH 0");
    ASSERT_TRUE(idle);
    EXPECT_EQ("488", EventField(*idle, "CODE"));
    ExpectPassed(uas);
    for (const std::string& line : engine.Seen())
        EXPECT_NE(0u, line.rfind("Connected", 0)) << "a call we cannot carry never connects";
}

}  // namespace
}  // namespace qztest
