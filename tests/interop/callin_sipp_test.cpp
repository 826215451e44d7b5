// Incoming calls against sipp as the calling user agent: the engine runs
// in this process on free ports and is driven over its text command
// protocol. Checked: Offered, Answer, Connected, the caller's BYE, Idle;
// a CANCEL before the answer (487 for the INVITE, 200 for the CANCEL, as
// the scenario's regular expressions check) and Idle; our BYE; 501 for an
// unknown method and a final answer to a re-INVITE; hold and retrieve
// both ways with the answer's direction; a redirect's 302; G.711 both ways with
// sipp echoing our RTP (tshark: no loss, under 30 ms between packets); RTP
// from a third address never played. Each sipp run is bounded in time and
// stopped by its process id.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

#include "callin_audio_tap.h"
#include "media/dsp/CQZDSP.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPServer.h"
#include "support/free_ports.h"
#include "support/LoopbackPeer.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "baresip_home.h"
#include "rtp_streams.h"
#include "support/sip_engine.h"
#include "support/udp_probe.h"

namespace qztest {
namespace {

const std::string kScenarios = std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/";

// sipp calling the engine once with a scenario; extra arguments follow.
std::vector<std::string> SippCall(const SipEngine& engine, const std::string& scenario,
                                  const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"sipp", "127.0.0.1:" + std::to_string(engine.SipPort()),
                                     "-sf", kScenarios + scenario, "-i", "127.0.0.1", "-p",
                                     std::to_string(FreeUdpPort()), "-m", "1", "-s", "chan",
                                     "-timeout", "20", "-timeout_error", "-nostdin"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

class CallinSipp : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    }

    // The engine, with a command client of every channel's events.
    void Start(const SipEngine::Settings& settings = {}) {
        engine = std::make_unique<SipEngine>(settings);
        ASSERT_TRUE(engine->Started());
        rtpStart = engine->RtpStart();
    }

    QZSIPAPI::CQZSIPAPIChan* Channel(int32_t number) const {
        return dynamic_cast<QZSIPAPI::CQZSIPAPIChan*>(engine->Server()->GetChannel(number));
    }

    void TearDown() override {
        if (HasFailure() && engine) {
            for (const std::string& line : engine->Seen()) std::printf("event: %s\n", line.c_str());
        }
        engine.reset();
    }

    ScratchDir dir;
    uint16_t rtpStart = 0;
    std::unique_ptr<SipEngine> engine;
};

const SipEngine::Settings kAutoAnswer = {{"qzsrv.sip.callcontrol.auto.answercall", "1"}};

TEST_F(CallinSipp, OfferedAnswerConnectedByeFromSippIdle) {
    Start();
    PeerProcess sipp(SippCall(*engine, "callin_uac_answer.xml", {"-d", "500"}),
                     dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    const std::optional<std::string> offered = engine->WaitFor("Offered CH 0|");
    ASSERT_TRUE(offered);
    EXPECT_EQ(EventField(*offered, "Caller").rfind("sipp <sip:sipp@127.0.0.1:", 0), 0u) << *offered;
    EXPECT_EQ(EventField(*offered, "IP"), "127.0.0.1") << *offered;
    ASSERT_TRUE(engine->Command("Answer CH 0"));
    EXPECT_TRUE(engine->WaitFor("Connected CH 0"));
    EXPECT_TRUE(engine->WaitFor("Idle CH 0|"));
    EXPECT_EQ(sipp.Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
}

TEST_F(CallinSipp, CancelBeforeTheAnswerGives487AndIdle) {
    Start();
    PeerProcess sipp(SippCall(*engine, "callin_uac_cancel.xml"), dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    EXPECT_TRUE(engine->WaitFor("Offered CH 0|"));
    EXPECT_TRUE(engine->WaitFor("Idle CH 0|"));
    EXPECT_EQ(sipp.Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
    for (const std::string& line : engine->Seen()) {
        EXPECT_EQ(line.rfind("Connected", 0), std::string::npos) << line;
    }
}

TEST_F(CallinSipp, OurByeEndsTheCall) {
    Start(kAutoAnswer);
    PeerProcess sipp(SippCall(*engine, "callin_uac_await_bye.xml"), dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    ASSERT_TRUE(engine->WaitFor("Connected CH 0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(engine->Command("HangUp CH 0|CODE 0|DESC --"));
    const std::optional<std::string> idle = engine->WaitFor("Idle CH 0|");
    ASSERT_TRUE(idle);
    EXPECT_EQ(EventField(*idle, "CODE"), "0");
    EXPECT_EQ(sipp.Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
}

TEST_F(CallinSipp, UnknownMethodGets501AndAReInviteIsAnswered) {
    Start(kAutoAnswer);
    PeerProcess sipp(SippCall(*engine, "callin_uac_in_dialog.xml"), dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    EXPECT_EQ(sipp.Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
    EXPECT_TRUE(engine->WaitFor("Idle CH 0|"));
}

// Hold and retrieve both ways: sipp's offers (sendonly, inactive, then
// sendrecv) are answered with the matching direction, as the scenario
// checks; then Hold holds sipp with a sendonly offer and takes it back.
TEST_F(CallinSipp, HoldAndRetrieveBothWays) {
    Start(kAutoAnswer);
    PeerProcess sipp(SippCall(*engine, "callin_uac_hold.xml"), dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    EXPECT_TRUE(engine->WaitFor("Holding CH 0|Status 1"));  // sipp's sendonly
    EXPECT_TRUE(engine->WaitFor("Holding CH 0|Status 1"));  // sipp's inactive
    EXPECT_TRUE(engine->WaitFor("Holding CH 0|Status 0"));  // sipp's retrieve
    ASSERT_TRUE(engine->Command("Hold CH 0"));
    EXPECT_TRUE(engine->WaitFor("Holding CH 0|Status 1"));  // our hold
    ASSERT_TRUE(engine->Command("Hold CH 0"));
    EXPECT_TRUE(engine->WaitFor("Holding CH 0|Status 0"));  // our retrieve
    EXPECT_EQ(sipp.Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
    EXPECT_TRUE(engine->WaitFor("Idle CH 0|"));
}

// Redirect of an offered call: sipp gets the 302 with the target as its
// Contact (the scenario checks it) and its ACK ends the call.
TEST_F(CallinSipp, RedirectSendsTheThreeXxWithTheContact) {
    Start();
    PeerProcess sipp(SippCall(*engine, "callin_uac_redirect.xml"), dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    ASSERT_TRUE(engine->WaitFor("Offered CH 0|"));
    ASSERT_TRUE(engine->Command(
        "Redirect CH 0|Callee sip:carol@127.0.0.1:5064|RespCode 302|RespText Moved Temporarily"));
    EXPECT_EQ(sipp.Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
    EXPECT_TRUE(engine->WaitFor("Idle CH 0|"));
}

TEST_F(CallinSipp, G711BothWaysWithSippEchoingOurRtp) {
    if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
    Start(kAutoAnswer);
    const uint16_t media = FreeUdpPortRange(4);
    const std::string pcap = dir.File("media.pcap");
    PeerProcess tshark({"tshark", "-i", "lo", "-f",
                        "udp port " + std::to_string(rtpStart) + " or udp port " +
                            std::to_string(media),
                        "-a", "duration:8", "-w", pcap},
                       dir.File("tshark.log"));
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFileBytes(dir.File("tshark.log")).find("Capturing on") != std::string::npos;
    }));
    AudioTap tap;
    ASSERT_TRUE(Channel(0)->GetChannelDSP()->AddApp(&tap));
    PeerProcess sipp(SippCall(*engine, "callin_uac_play.xml",
                              {"-d", "3000", "-rtp_echo", "-mp", std::to_string(media)}),
                     dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    EXPECT_EQ(sipp.Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
    EXPECT_TRUE(engine->WaitFor("Idle CH 0|"));
    Channel(0)->GetChannelDSP()->RemoveApp(&tap);
    // The recording sipp plays (30 ms A-law packets) is decoded and played
    // into the channel.
    EXPECT_GT(tap.loud.load(), 50);
    tshark.Wait(15000);
    const std::vector<RtpStream> streams = RtpStreams(pcap);
    std::string ourSsrc;
    for (const RtpStream& s : streams) {
        if (s.sourcePort == rtpStart) ourSsrc = s.ssrc;
    }
    bool ours = false;
    bool echoed = false;
    bool played = false;
    for (const RtpStream& s : streams) {
        if (s.sourcePort == rtpStart) {
            ours = true;
            EXPECT_GT(s.packets, 100);
            EXPECT_EQ(s.lost, 0);
            EXPECT_LT(s.maxDelta, 30.0);
            EXPECT_EQ(s.payload, "g711A");
        } else if (s.destinationPort == rtpStart && s.packets > 0) {
            // Two streams come to us: sipp's recording, and our own packets
            // sent back as they came (our SSRC included, which the engine's
            // RTP layer takes for a loop of its own, RFC 3550 section 8.2).
            (s.ssrc == ourSsrc ? echoed : played) = true;
            EXPECT_EQ(s.payload, "g711A");
        }
    }
    EXPECT_TRUE(ours && echoed && played) << RunCommand({"tshark", "-r", pcap, "-q", "-o",
                                               "rtp.heuristic_rtp:TRUE", "-z", "rtp,streams"},
                                              30000)
                                       .output;
}

TEST_F(CallinSipp, RtpFromAThirdAddressIsNotPlayed) {
    Start(kAutoAnswer);
    AudioTap tap;
    ASSERT_TRUE(Channel(0)->GetChannelDSP()->AddApp(&tap));
    PeerProcess sipp(SippCall(*engine, "callin_uac_answer.xml", {"-d", "2500"}),
                     dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    ASSERT_TRUE(engine->WaitFor("Connected CH 0"));
    UdpProbe stranger(0, 0x7f000002);
    ASSERT_TRUE(stranger.IsOpen());
    std::vector<uint8_t> packet(12 + 160, 0x00);  // PCMU at full scale
    packet[0] = 0x80;
    packet[11] = 0x42;
    for (uint16_t seq = 1; seq <= 80; ++seq) {
        packet[2] = static_cast<uint8_t>(seq >> 8);
        packet[3] = static_cast<uint8_t>(seq);
        stranger.SendTo(rtpStart, packet.data(), packet.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(sipp.Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
    Channel(0)->GetChannelDSP()->RemoveApp(&tap);
    EXPECT_EQ(tap.loud.load(), 0);
}

} // namespace
} // namespace qztest
