// Three baresip calls in one conference room: each sends its own tone
// (500, 700, 900 Hz); each one's recording of the call holds the other two
// tones and not its own (sox's band statistics around each frequency), and
// tshark finds the room's output to each member spaced 20 ms apart.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>

#include "baresip_home.h"
#include "rtp_streams.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"
#include "support/sip_engine.h"

namespace qztest {
namespace {

// The RMS amplitude of the recording in a narrow band around hz.
double BandLevel(const std::string& wav, int hz) {
    // The trim keeps two seconds that begin 1.5 s into the recording, and sinc passes only the 80
    // Hz around the tone, 460-540 for 500. The stat report goes to stderr, so it has to be
    // redirected to be captured.
    const CommandResult out = RunCommand(
        {"sh", "-c", "sox '" + wav + "' -n trim 1.5 2 sinc " + std::to_string(hz - 40) + "-" +
                         std::to_string(hz + 40) + " stat 2>&1"},
        20000);
    // The label, with its five inner blanks, is 18 characters long, so at + 18 is just past the
    // colon; atof skips the blanks before the number.
    const size_t at = out.output.find("RMS     amplitude:");
    return at == std::string::npos ? -1 : std::atof(out.output.c_str() + at + 18);
}

TEST(ConferenceBaresip, EachMemberHearsTheOtherTwoAndNotItself) {
    for (const char* program : {"baresip", "sox", "tshark"}) {
        if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
    }
    const std::array<int, 3> tones = {500, 700, 900};
    std::array<ScratchDir, 3> dirs;
    std::vector<std::unique_ptr<BaresipHome>> homes;
    for (int i = 0; i < 3; ++i) {
        homes.push_back(std::make_unique<BaresipHome>(dirs[i], 8, false, tones[i]));
        ASSERT_TRUE(homes.back()->ok);
    }
    // Calls are answered without a command from the test, and three channels give each member its
    // own.
    SipEngine engine(SipEngine::Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"},
                                         {"qzsrv.sip.channum.per.span", "3"},
                                         {"qzsrv.sip.conference.room", "1"}});
    ASSERT_TRUE(engine.Started());
    const int rtp = engine.RtpStart();
    const std::string pcap = dirs[0].File("room.pcap");
    // Each of the three channels has its ports four apart, so twelve ports from rtp cover them
    // all. tshark ends by itself after 14 s.
    PeerProcess tshark({"tshark", "-i", "lo", "-f",
                        "udp portrange " + std::to_string(rtp) + "-" + std::to_string(rtp + 11), "-a",
                        "duration:14", "-w", pcap},
                       dirs[0].File("tshark.log"));
    // No call may start before tshark reports that it captures, or the first packets would be
    // missing from the file.
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFileBytes(dirs[0].File("tshark.log")).find("Capturing on") != std::string::npos;
    }));
    ASSERT_TRUE(engine.Command("StartConference Conf 0"));
    std::vector<std::unique_ptr<PeerProcess>> peers;
    for (int i = 0; i < 3; ++i) {
        // With -t 12 baresip quits after 12 s; that ends the call and brings the Idle awaited
        // below.
        peers.push_back(std::make_unique<PeerProcess>(
            std::vector<std::string>{"baresip", "-f", homes[i]->path, "-t", "12", "-e",
                                     "/dial sip:chan@127.0.0.1:" + std::to_string(engine.SipPort())},
            dirs[i].File("baresip.log")));
        ASSERT_TRUE(peers.back()->Started());
        // Peers are started one at a time, so this event belongs to the peer just started and its
        // channel can be put in the room.
        const auto connected = engine.WaitFor("Connected CH ");
        ASSERT_TRUE(connected);
        const std::string channel = connected->substr(std::string("Connected CH ").size());
        ASSERT_TRUE(engine.Command("SetChanInConference Conf 0|CH " + channel + "|Add 1"));
    }
    // The 15 s limit leaves room for the 12 s each peer runs.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(engine.WaitFor("Idle CH ", std::chrono::seconds(15)));
    for (auto& peer : peers) peer->Stop(3000);
    tshark.Wait(20000);
    int fromRoom = 0;
    for (const RtpStream& stream : RtpStreams(pcap)) {
        // The filter also catches what the members send to the room; the source port picks out the
        // engine's own streams.
        if (stream.sourcePort != rtp && stream.sourcePort != rtp + 4 && stream.sourcePort != rtp + 8) continue;
        // Fewer than 100 packets is under 2 s of audio at 20 ms each, too short to count as a
        // member's stream.
        if (stream.packets < 100) continue;
        ++fromRoom;
        EXPECT_NEAR(stream.meanDelta, 20.0, 1.0) << "stream from port " << stream.sourcePort;
    }
    EXPECT_EQ(fromRoom, 3) << "one stream from the engine to each member";

    for (int i = 0; i < 3; ++i) {
        const std::string heard = FindFile(homes[i]->path, "-dec.wav");
        ASSERT_FALSE(heard.empty()) << ReadFileBytes(dirs[i].File("baresip.log"));
        const double own = BandLevel(heard, tones[i]);
        for (int j = 0; j < 3; ++j) {
            if (j == i) continue;
            // The added 0.01 makes a silent recording fail: with both levels 0, 0 is not above
            // 0.01. With an own level of 0.01 the others must exceed 0.05.
            EXPECT_GT(BandLevel(heard, tones[j]), 4 * own + 0.01)
                << "member " << tones[i] << " Hz hears " << tones[j] << " Hz above its own tone";
        }
    }
}

}  // namespace
}  // namespace qztest
