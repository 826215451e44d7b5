// qzsiphost as a process with calls to and from sipp: stopping it (SIGTERM)
// ends every call with its peer told, before it exits 0 (sipp plays the
// callee of a call the engine made and the caller of a call it answered;
// each scenario passes only when the engine's BYE reaches it; a call not up
// yet is cancelled or refused); and a call
// whose RTP port another program holds is offered a free port instead.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "support/ChildProcess.h"
#include "support/LineClient.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/scratch_dir.h"
#include "support/udp_probe.h"

namespace {

using namespace std::chrono_literals;

const std::string kScenarios = std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/";

class QzsiphostStop : public qztest::QzsiphostTest {
  protected:
    void SetUp() override {
        sipPort = qztest::FreeUdpPort();
        rtp = qztest::FreeUdpPortRange(40);
        host = std::make_unique<qztest::ChildProcess>(std::vector<std::string>{
            qztest::kHost, "--config",
            Settings("qzsrv.net.port=0\nqzsrv.sip.ip.address=127.0.0.1\nqzsrv.sip.ip.port=" +
                     std::to_string(sipPort) + "\nqzsrv.sip.use.nat.addr=1\n" +
                     "qzsrv.set.process.priority=0\nqzsrv.sip.prefered.codec=0,8\n" +
                     "qzsrv.sip.rtpstartrange=" +
                     std::to_string(rtp) + "\nqzsrv.sip.rtpendrange=" + std::to_string(rtp + 40) +
                     "\n")});
        const auto started = host->WaitForLine("qzsiphost: engine started", 20s);
        ASSERT_TRUE(started);
        client = std::make_unique<qztest::LineClient>(qztest::PortOf(*started));
        ASSERT_TRUE(client->Connected());
    }

    // The first event line that starts with the text; empty after 10 s.
    std::optional<std::string> WaitFor(const std::string& start) {
        for (int i = 0; i < 100; ++i) {
            const auto line = client->ReadLine(100ms);
            if (line && line->rfind(start, 0) == 0)
                return line;
        }
        return std::nullopt;
    }

    // sipp answering calls on a free port with the scenario, @USER@ and
    // @PORT@ filled in.
    std::unique_ptr<qztest::PeerProcess> Uas(uint16_t port,
                                             const char* scenario = "callout_uas_answer.xml") {
        std::string text = qztest::ReadFileBytes(kScenarios + scenario);
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"@USER@", "bob"}, {"@PORT@", std::to_string(port)}})
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
                text.replace(at, mark.size(), value);
        const std::string file = scratch.File("uas.xml");
        EXPECT_TRUE(qztest::WriteFileBytes(file, text));
        return std::make_unique<qztest::PeerProcess>(
            std::vector<std::string>{"sipp", "-sf", file, "-i", "127.0.0.1", "-p",
                                     std::to_string(port), "-mp",
                                     std::to_string(qztest::FreeUdpPort()), "-m", "1", "-timeout",
                                     "30", "-timeout_error", "-nostdin"},
            scratch.File("uas.log"));
    }

    // sipp as the callee on a free port, and channel 0's call to it.
    std::unique_ptr<qztest::PeerProcess> CallOut(const char* scenario = "callout_uas_answer.xml") {
        const uint16_t port = qztest::FreeUdpPort();
        auto uas = Uas(port, scenario);
        EXPECT_TRUE(uas->Started());
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(client->Send("Make CH 0|Caller sip:alice@127.0.0.1|Callee sip:bob@127.0.0.1:" +
                                 std::to_string(port) + "\n"));
        return uas;
    }

    std::unique_ptr<qztest::PeerProcess> Uac(const std::string& scenario) {
        return std::make_unique<qztest::PeerProcess>(
            std::vector<std::string>{"sipp", "127.0.0.1:" + std::to_string(sipPort), "-sf",
                                     kScenarios + scenario, "-i", "127.0.0.1", "-p",
                                     std::to_string(qztest::FreeUdpPort()), "-m", "1", "-s",
                                     "chan", "-timeout", "30", "-timeout_error", "-nostdin"},
            scratch.File("uac.log"));
    }

    uint16_t sipPort = 0;
    uint16_t rtp = 0;
    std::unique_ptr<qztest::ChildProcess> host;
    std::unique_ptr<qztest::LineClient> client;
};

TEST_F(QzsiphostStop, StoppingEndsEveryCallWithItsPeerTold) {
    auto uas = CallOut();
    ASSERT_TRUE(WaitFor("Connected CH 0"));

    auto uac = Uac("callin_uac_await_bye.xml");
    ASSERT_TRUE(uac->Started());
    ASSERT_TRUE(WaitFor("Offered CH 1"));
    ASSERT_TRUE(client->Send("Answer CH 1\n"));
    ASSERT_TRUE(WaitFor("Connected CH 1"));

    ASSERT_TRUE(host->Signal(SIGTERM));
    EXPECT_EQ(host->Wait(20s), 0);
    EXPECT_EQ(uas->Wait(15000), 0) << qztest::ReadFileBytes(scratch.File("uas.log"));
    EXPECT_EQ(uac->Wait(15000), 0) << qztest::ReadFileBytes(scratch.File("uac.log"));
    const std::string log = qztest::ReadFileBytes(LogFile());
    EXPECT_NE(log.find("Stopping: ending 2 live call(s)"), std::string::npos);
}

// Calls not yet up end too: the one we placed is cancelled, the one
// ringing here gets a final answer (462, the engine's stop cause).
TEST_F(QzsiphostStop, StoppingCancelsAndRefusesCallsThatAreNotUpYet) {
    auto uas = CallOut("callout_uas_ring_await_cancel.xml");
    ASSERT_TRUE(WaitFor("Ringing CH 0"));
    auto uac = Uac("callin_uac_await_refusal.xml");
    ASSERT_TRUE(uac->Started());
    ASSERT_TRUE(WaitFor("Offered CH 1"));
    std::this_thread::sleep_for(300ms); // the 180 reaches sipp first

    ASSERT_TRUE(host->Signal(SIGTERM));
    EXPECT_EQ(host->Wait(20s), 0);
    EXPECT_EQ(uas->Wait(15000), 0) << qztest::ReadFileBytes(scratch.File("uas.log"));
    EXPECT_EQ(uac->Wait(15000), 0) << qztest::ReadFileBytes(scratch.File("uac.log"));
}

TEST_F(QzsiphostStop, ACallWhoseRTPPortIsTakenIsOfferedAFreeOne) {
    // Another program holds channel 0's RTP and RTCP ports.
    qztest::UdpProbe holderRtp(rtp);
    qztest::UdpProbe holderRtcp(static_cast<uint16_t>(rtp + 1));
    ASSERT_TRUE(holderRtp.IsOpen() && holderRtcp.IsOpen());
    auto uas = CallOut();
    ASSERT_TRUE(WaitFor("Connected CH 0"));
    // Up, and still up: its media started on the other port.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(client->Send("GetChanStatus CH 0\n"));
    EXPECT_TRUE(WaitFor("Status CH 0|In 5"));
    ASSERT_TRUE(client->Send("HangUp CH 0|CODE 16|DESC done\n"));
    EXPECT_TRUE(WaitFor("Idle CH 0|CODE 16|DESC done"));
    EXPECT_EQ(uas->Wait(15000), 0) << qztest::ReadFileBytes(scratch.File("uas.log"));
    ASSERT_TRUE(host->Signal(SIGTERM));
    EXPECT_EQ(host->Wait(20s), 0);
    // The next free pair past the channels' own: rtp + 8 unless another
    // program on this machine holds that too.
    const std::string log = qztest::ReadFileBytes(LogFile());
    const std::string said = "RTP port " + std::to_string(rtp) +
                             " of channel 0 is in use by another program; the call offers ";
    const size_t at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    const int offered = std::atoi(log.c_str() + at + said.size());
    EXPECT_GE(offered, rtp + 8);
    EXPECT_EQ(offered % 2, 0);
}

} // namespace
