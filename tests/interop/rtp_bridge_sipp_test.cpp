// The RTP bridge against sipp: two sipp calls to the engine, one playing
// sipp's G.711 A-law recording and one echoing what it gets (-rtp_echo),
// bridged with the RTPDuplexConnect command. tshark captures loopback and
// must find every datagram the bridge sends on byte-identical to one it
// received from the other leg, in both directions; a third sender on the
// first call's RTP port is never relayed.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"
#include "support/udp_probe.h"
#include "support/wait_until.h"

namespace qztest {
namespace {

const std::string kScenarios = std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/";

bool HaveProgram(const char* name) {
    return RunCommand({"sh", "-c", std::string("command -v ") + name}, 5000).exit_code == 0;
}

std::vector<std::string> SippCall(const SipEngine& engine, const std::string& scenario,
                                  uint16_t media, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"sipp", "127.0.0.1:" + std::to_string(engine.SipPort()),
                                     "-sf", kScenarios + scenario, "-i", "127.0.0.1", "-p",
                                     std::to_string(FreeUdpPort()), "-mp", std::to_string(media),
                                     "-m", "1", "-timeout", "30", "-timeout_error", "-nostdin"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

struct Datagram {
    uint16_t from, to;
    std::string payload;  // hex, as tshark prints it
};

std::vector<Datagram> ReadCapture(const std::string& pcap) {
    const auto result = RunCommand({"tshark", "-n", "-r", pcap, "-T", "fields", "-e",
                                    "udp.srcport", "-e", "udp.dstport", "-e", "udp.payload"},
                                   60000);
    std::vector<Datagram> datagrams;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream parts(line);
        std::string from, to, payload;
        std::getline(parts, from, '\t');
        std::getline(parts, to, '\t');
        std::getline(parts, payload, '\t');
        if (from.empty() || to.empty()) continue;
        datagrams.push_back({static_cast<uint16_t>(std::stoi(from)),
                             static_cast<uint16_t>(std::stoi(to)), payload});
    }
    return datagrams;
}

TEST(RtpBridgeSipp, BridgedLegsGetEachOthersRtpByteForByte) {
    if (!HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
    ScratchDir dir;
    SipEngine engine(SipEngine::Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    ASSERT_TRUE(engine.Started());
    const uint16_t ch0 = engine.RtpStart();
    const uint16_t ch1 = static_cast<uint16_t>(ch0 + 4);
    const uint16_t mediaA = FreeUdpPortRange(4);
    const uint16_t mediaB = FreeUdpPortRange(4);
    ASSERT_NE(0, mediaA);
    ASSERT_NE(0, mediaB);

    const std::string pcap = dir.File("bridge.pcap");
    PeerProcess tshark({"tshark", "-i", "lo", "-f",
                        "udp port " + std::to_string(ch0) + " or udp port " + std::to_string(ch1),
                        "-a", "duration:14", "-w", pcap},
                       dir.File("tshark.log"));
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFileBytes(dir.File("tshark.log")).find("Capturing on") != std::string::npos;
    }, std::chrono::seconds(20)));

    // What the engine said and what the peers logged, for a failed wait.
    const auto story = [&] {
        std::string text = "engine events:\n";
        for (const std::string& line : engine.Seen()) text += "  " + line + "\n";
        return text + "sipp A:\n" + ReadFileBytes(dir.File("sippA.log")) + "sipp B:\n" +
               ReadFileBytes(dir.File("sippB.log"));
    };
    // Leg B answers first and echoes; leg A plays 2 s after its call is up.
    PeerProcess legB(SippCall(engine, "callin_uac_answer.xml", mediaB,
                              {"-d", "9000", "-rtp_echo"}),
                     dir.File("sippB.log"));
    ASSERT_TRUE(engine.WaitFor("Connected CH 0")) << story();
    PeerProcess legA(SippCall(engine, "bridge_uac_play.xml", mediaA, {"-d", "6000"}),
                     dir.File("sippA.log"));
    ASSERT_TRUE(engine.WaitFor("Connected CH 1")) << story();
    ASSERT_TRUE(engine.Command("RTPDuplexConnect CH1 1|CH2 0"));

    // A third sender on leg A's RTP port, once the bridge is up.
    UdpProbe stranger(0, 0x7f000002);
    ASSERT_TRUE(stranger.IsOpen());
    // Bytes no audio coder writes in a row, so only the stranger's packet
    // can carry them.
    std::string marker;
    while (marker.size() < 160) marker += "stranger-";
    marker.resize(160);
    std::string fake = std::string("\x80\x08", 2) + std::string(10, '\x01') + marker;
    for (int i = 0; i < 50; ++i) {
        stranger.SendTo(ch1, fake);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }

    EXPECT_EQ(0, legA.Wait(30000)) << ReadFileBytes(dir.File("sippA.log"));
    EXPECT_EQ(0, legB.Wait(30000)) << ReadFileBytes(dir.File("sippB.log"));
    tshark.Wait(20000);

    const std::vector<Datagram> all = ReadCapture(pcap);
    std::set<std::string> fromA, fromB;
    size_t outToA = 0, outToB = 0, relayedToA = 0, relayedToB = 0;
    for (const Datagram& d : all) {
        if (d.from == mediaA && d.to == ch1) fromA.insert(d.payload);
        if (d.from == mediaB && d.to == ch0) fromB.insert(d.payload);
    }
    std::string markerHex;
    for (unsigned char c : marker) {
        static const char* digits = "0123456789abcdef";
        markerHex += digits[c >> 4];
        markerHex += digits[c & 15];
    }
    for (const Datagram& d : all) {
        if (d.from == ch0 && d.to == mediaB) {
            ++outToB;
            relayedToB += fromA.count(d.payload);
            EXPECT_EQ(std::string::npos, d.payload.find(markerHex)) << "a stranger was relayed";
        }
        if (d.from == ch1 && d.to == mediaA) {
            ++outToA;
            relayedToA += fromB.count(d.payload);
        }
    }
    // sipp's recording is about 8 s of 20 ms packets; the engine may have
    // sent its own audio before the bridge came up, hence "at least".
    EXPECT_GT(fromA.size(), 100u);
    EXPECT_GT(relayedToB, fromA.size() - 5) << "packets from A relayed to B";
    EXPECT_GT(relayedToA, 100u) << "B's echo relayed back to A";
    EXPECT_GE(outToB, relayedToB);
    EXPECT_GE(outToA, relayedToA);
}

}  // namespace
}  // namespace qztest
