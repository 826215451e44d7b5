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

bool HaveProgram(const char* name) {
    return RunCommand({"sh", "-c", std::string("command -v ") + name}, 5000).exit_code == 0;
}

// A headless baresip: one account without registration, G.711 only, a WAV
// file as its microphone and the sndfile module recording what it hears.
struct BaresipHome {
    explicit BaresipHome(const ScratchDir& dir, int seconds) : path(dir.Path()) {
        const std::string wav = dir.File("tone.wav");
        ok = RunCommand({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth",
                         std::to_string(seconds), "sine", "1000"},
                        20000)
                 .exit_code == 0;
        sipPort = FreeSipPort();
        const uint16_t rtp = FreeUdpPortRange(4);
        const std::string config =
            "poll_method\tepoll\n"
            "sip_listen\t127.0.0.1:" + std::to_string(sipPort) + "\n"
            "audio_player\taubridge,x\n"
            "audio_source\taufile," + wav + "\n"
            "audio_alert\taubridge,x\n"
            "audio_srate\t8000\n"
            "audio_channels\t1\n"
            "rtp_ports\t" + std::to_string(rtp) + "-" + std::to_string(rtp + 3) + "\n"
            "module_path\t/usr/lib/baresip/modules\n"
            "module\tg711.so\n"
            "module\taufile.so\n"
            "module\taubridge.so\n"
            "module\tsndfile.so\n"
            "module_app\taccount.so\n"
            "module_app\tmenu.so\n"
            "snd_path\t" + path + "\n";
        ok = ok && WriteFileBytes(dir.File("config"), config) &&
             WriteFileBytes(dir.File("accounts"),
                            "<sip:tester@127.0.0.1:" + std::to_string(sipPort) +
                                ">;regint=0;audio_codecs=PCMU\n");
    }
    std::string path;
    uint16_t sipPort = 0;
    bool ok = false;
};

std::string FindFile(const std::string& dir, const std::string& part) {
    const CommandResult out = RunCommand({"ls", dir}, 5000);
    std::istringstream names(out.output);
    for (std::string name; std::getline(names, name);) {
        if (name.find(part) != std::string::npos) return dir + name;
    }
    return {};
}

// sox's estimate of a recording's main frequency, 0 when none.
double RoughFrequency(const std::string& wav) {
    const CommandResult out = RunCommand({"sh", "-c", "sox '" + wav + "' -n stat 2>&1"}, 20000);
    const size_t at = out.output.find("Rough   frequency:");
    return at == std::string::npos ? 0 : std::atof(out.output.c_str() + at + 18);
}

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
