// Hold, music on hold and transfer against a real user agent: the engine
// holds baresip and plays music on hold to it (tshark sees the music leave
// for baresip), baresip holds and resumes the call (its /hold and /resume
// commands), and the engine
// transfers baresip by REFER to a second baresip, which then hears the
// first one's tone.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "baresip_home.h"
#include "support/LoopbackPeer.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"
#include "support/udp_probe.h"

namespace qztest {
namespace {

// Each test starts real programs as child processes, drives the engine with text commands and
// waits for its text events, so every step depends on an event or log line seen before it.
// Evidence comes from outside the engine: a packet capture in the first test, the second baresip's
// call recording in the other. Both are read only after the processes that write them have been
// stopped.
bool Ready(const ScratchDir& dir, const std::string& log) {
    return WaitUntil([&] { return ReadFileBytes(dir.File(log)).find("ready") != std::string::npos; });
}

// The captured RTP packets from the port whose G.711 payload is more than
// silence.
int SoundingPackets(const std::string& pcap, uint16_t port) {
    // The capture holds no signalling to announce the RTP streams, so tshark's heuristic must be
    // switched on to recognise them. It then prints one payload per line.
    const CommandResult out =
        RunCommand({"tshark", "-r", pcap, "-o", "rtp.heuristic_rtp:TRUE", "-Y",
                    "rtp && udp.srcport == " + std::to_string(port), "-T", "fields", "-e",
                    "rtp.payload"},
                   60000);
    int sounding = 0;
    std::istringstream lines(out.output);
    for (std::string line; std::getline(lines, line);) {
        int loud = 0;
        // Each byte is two hex digits and a separator, hence the step of three: "ff:12:7f" is read
        // at offsets 0, 3 and 6.
        for (size_t at = 0; at + 1 < line.size(); at += 3) {
            const int value = std::stoi(line.substr(at, 2), nullptr, 16);
            // The mask drops the sign bit. In mu-law the quietest codes are the highest, so 0xff
            // and 0x7f both give 0x7f and don't count, while 0x12 does.
            loud += (value & 0x7f) < 0x70;
        }
        sounding += loud > 20;
    }
    return sounding;
}

class HoldBaresip : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {"baresip", "sox", "tshark"}) {
            if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
        }
    }
};

TEST_F(HoldBaresip, OurMusicOnHoldReachesBaresipAndBaresipHoldsAndResumes) {
    ScratchDir dir;
    BaresipHome home(dir, 30, true);
    ASSERT_TRUE(home.ok);
    // StartMusicOnHold is given this whole directory, so the tone gets one of its own, apart from
    // the logs and the capture.
    ScratchDir music;
    ASSERT_EQ(RunCommand({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", music.File("moh.wav"),
                          "synth", "1", "sine", "440", "vol", "0.5"},
                         20000)
                  .exit_code,
              0);
    PeerProcess baresip({"baresip", "-f", home.path, "-t", "40"}, dir.File("baresip.log"));
    ASSERT_TRUE(baresip.Started());
    ASSERT_TRUE(Ready(dir, "baresip.log"));
    SipEngine engine;
    ASSERT_TRUE(engine.Started());
    const std::string pcap = dir.File("rtp.pcap");
    // The filter keeps only what leaves the engine's first RTP port, so baresip's own tone can't
    // be counted as music.
    PeerProcess tshark({"tshark", "-i", "lo", "-f", "udp src port " + std::to_string(engine.RtpStart()),
                        "-a", "duration:30", "-w", pcap},
                       dir.File("tshark.log"));
    // Packets sent before tshark has opened the interface would be lost, so the call is made only
    // after this line appears in its log.
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFileBytes(dir.File("tshark.log")).find("Capturing on") != std::string::npos;
    }));
    ASSERT_TRUE(engine.Command("Make CH 0|Caller sip:alice@127.0.0.1|Callee sip:tester@127.0.0.1:" +
                               std::to_string(home.sipPort)));
    ASSERT_TRUE(engine.WaitFor("Connected CH 0")) << ReadFileBytes(dir.File("baresip.log"));

    // Our hold: the music plays to baresip while it is held.
    ASSERT_TRUE(engine.Command("Hold CH 0"));
    ASSERT_TRUE(engine.WaitFor("Holding CH 0|Status 1"));
    ASSERT_TRUE(engine.Command("StartMusicOnHold CH 0|File " + music.Path() + "|Random 0|MaxTime 0"));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(engine.Command("StopMusicOnHold CH 0"));
    // The same command toggles: the first Hold gave Status 1, this one must give Status 0.
    ASSERT_TRUE(engine.Command("Hold CH 0"));
    EXPECT_TRUE(engine.WaitFor("Holding CH 0|Status 0"));
    UdpProbe console;
    ASSERT_TRUE(console.SendTo(home.consolePort, "/hold\n"));
    EXPECT_TRUE(engine.WaitFor("Holding CH 0|Status 1")) << ReadFileBytes(dir.File("baresip.log"));
    ASSERT_TRUE(console.SendTo(home.consolePort, "/resume\n"));
    EXPECT_TRUE(engine.WaitFor("Holding CH 0|Status 0")) << ReadFileBytes(dir.File("baresip.log"));

    ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    EXPECT_TRUE(engine.WaitFor("Idle CH 0|", std::chrono::seconds(10)));
    // Searching backwards from position 0 can match only there, so this tests for lines that begin
    // with "Error".
    for (const std::string& line : engine.Seen())
        EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << line;
    baresip.Stop(3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tshark.Stop();

    // What the engine sent baresip: the music, while baresip was held.
    EXPECT_GT(SoundingPackets(pcap, engine.RtpStart()), 50) << "three seconds of music";
}

TEST_F(HoldBaresip, TheEngineTransfersBaresipToASecondOne) {
    ScratchDir first;
    BaresipHome transferee(first, 30, true, 1000);
    ScratchDir second;
    // The last argument differs, 1000 against 300, so the frequency measured at the end tells
    // whose tone was recorded.
    BaresipHome target(second, 30, true, 300);
    ASSERT_TRUE(transferee.ok && target.ok);
    PeerProcess one({"baresip", "-f", transferee.path, "-t", "40"}, first.File("baresip.log"));
    PeerProcess two({"baresip", "-f", target.path, "-t", "40"}, second.File("baresip.log"));
    ASSERT_TRUE(one.Started() && two.Started());
    ASSERT_TRUE(Ready(first, "baresip.log") && Ready(second, "baresip.log"));
    SipEngine engine;
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.Command("Make CH 0|Caller sip:alice@127.0.0.1|Callee sip:tester@127.0.0.1:" +
                               std::to_string(transferee.sipPort)));
    ASSERT_TRUE(engine.WaitFor("Connected CH 0")) << ReadFileBytes(first.File("baresip.log"));
    ASSERT_TRUE(engine.Command("Transfer CH 0|Callee sip:tester@127.0.0.1:" +
                               std::to_string(target.sipPort)));
    // The transferee reached the target: our call ends with a BYE.
    EXPECT_TRUE(engine.WaitFor("Idle CH 0|", std::chrono::seconds(15)))
        << ReadFileBytes(first.File("baresip.log"));
    // The two baresips need some time in their new call, or the target's recording would hold too
    // little tone to measure.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    one.Stop(3000);
    two.Stop(3000);

    const std::string heard = FindFile(target.path, "-dec.wav");
    ASSERT_FALSE(heard.empty()) << ReadFileBytes(second.File("baresip.log"));
    EXPECT_NEAR(RoughFrequency(heard), 1000, 60) << "the target hears the transferee";
}

} // namespace
} // namespace qztest
