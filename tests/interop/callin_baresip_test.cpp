// A real user agent calls a channel of the engine (auto-answer): baresip
// sends a 1 kHz tone from a WAV file, the engine sends a 440 Hz tone that a
// DSP application of the test plays into the channel. Checked: the call
// connects, G.711 flows both ways for about five seconds (tshark sees both
// streams), the engine decodes baresip's audio, baresip hears ours (its
// recording of the call, measured by sox), and the call ends cleanly when
// either side hangs up.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "baresip_home.h"
#include "callin_audio_tap.h"
#include "media/dsp/CQZDSP.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPServer.h"
#include "support/free_ports.h"
#include "support/LoopbackPeer.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"

namespace qztest {
namespace {

// Whether tshark saw a G.711 stream of at least `packets` from the port
// and one to it.
void FindStreams(const std::string& pcap, int rtpPort, int packets, bool* from, bool* to,
                 std::string* table) {
    const CommandResult out = RunCommand(
        {"tshark", "-r", pcap, "-o", "rtp.heuristic_rtp:TRUE", "-q", "-z", "rtp,streams"}, 60000);
    *table = out.output;
    std::istringstream lines(out.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> t;
        for (std::string w; words >> w;) t.push_back(w);
        // start, end, source address, port, destination address, port,
        // SSRC, payload, packets ...
        if (t.size() < 9 || t[7] != "g711U" || std::atoi(t[8].c_str()) < packets) continue;
        if (std::atoi(t[3].c_str()) == rtpPort) *from = true;
        if (std::atoi(t[5].c_str()) == rtpPort) *to = true;
    }
}

class CallinBaresip : public ::testing::TestWithParam<bool> {};

TEST_P(CallinBaresip, CallConnectsCarriesG711BothWaysAndEnds) {
    const bool engineHangsUp = GetParam();
    for (const char* program : {"baresip", "sox", "tshark"}) {
        if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
    }
    ScratchDir dir;
    // The engine hangs up after 5 s; otherwise baresip does when its file ends.
    BaresipHome home(dir, engineHangsUp ? 9 : 5);
    ASSERT_TRUE(home.ok);
    SipEngine engine(SipEngine::Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    ASSERT_TRUE(engine.Started());
    const uint16_t rtpStart = engine.RtpStart();
    auto* channel = dynamic_cast<QZSIPAPI::CQZSIPAPIChan*>(engine.Server()->GetChannel(0));
    ASSERT_NE(channel, nullptr);
    const std::string pcap = dir.File("call.pcap");
    PeerProcess tshark({"tshark", "-i", "lo", "-f", "udp port " + std::to_string(rtpStart),
                        "-a", "duration:12", "-w", pcap},
                       dir.File("tshark.log"));
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFileBytes(dir.File("tshark.log")).find("Capturing on") != std::string::npos;
    }));
    AudioTap tap(440);
    ASSERT_TRUE(channel->GetChannelDSP()->AddApp(&tap));
    PeerProcess baresip({"baresip", "-f", home.path, "-t", "12", "-e",
                         "/dial sip:chan@127.0.0.1:" + std::to_string(engine.SipPort())},
                        dir.File("baresip.log"));
    ASSERT_TRUE(baresip.Started());
    EXPECT_TRUE(engine.WaitFor("Connected CH 0"));
    if (engineHangsUp) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    }
    EXPECT_TRUE(engine.WaitFor("Idle CH 0|", std::chrono::seconds(15)));
    channel->GetChannelDSP()->RemoveApp(&tap);
    const std::string log = ReadFileBytes(dir.File("baresip.log"));
    baresip.Stop(3000);
    tshark.Wait(20000);
    EXPECT_GT(tap.loud.load(), 100) << "the engine decoded baresip's tone";
    std::string table;
    bool from = false;
    bool to = false;
    FindStreams(pcap, rtpStart, 150, &from, &to, &table);
    EXPECT_TRUE(from && to) << table;
    const std::string heard = FindFile(home.path, "-dec.wav");
    ASSERT_FALSE(heard.empty()) << log;
    EXPECT_NEAR(RoughFrequency(heard), 440, 60) << "baresip heard our tone";
    EXPECT_NE(log.find(engineHangsUp ? "session closed" : "terminated"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(EitherSideHangsUp, CallinBaresip, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Engine" : "Baresip"; });

} // namespace
} // namespace qztest
