// qzsiphost in the phone model with its local sound card on files
// (--sound-files): baresip calls it, the host answers and puts the call on
// the card. baresip's 1 kHz tone reaches the speaker file, and baresip hears
// the microphone file's 500 Hz tone.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "baresip_home.h"
#include "host/host_fixture.h"
#include "support/ChildProcess.h"
#include "support/LineClient.h"
#include "support/peer_process.h"
#include "support/run_command.h"

namespace {

using namespace std::chrono_literals;

// Runs one call with a known tone on each side, so that a measured frequency tells which source
// was heard. The fixture adds nothing to its base. The test makes the microphone file, starts the
// host, connects to its control port and lets baresip dial, then turns the sound on by command
// once the call is connected. The recordings are read after both processes have been stopped, when
// nothing more is being written to them.
class QzsiphostPhone : public qztest::QzsiphostTest {};

TEST_F(QzsiphostPhone, TheCallPlaysOnTheSpeakerFileAndHearsTheMicrophoneFile) {
    for (const char* program : {"baresip", "sox"}) {
        if (!qztest::HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
    }
    qztest::ScratchDir peerDir;
    qztest::BaresipHome baresipHome(peerDir, 6);
    ASSERT_TRUE(baresipHome.ok);
    const std::string microphone = scratch.File("mic.wav");
    const std::string speaker = scratch.File("speaker.raw");
    // Made before the host starts, because the file's path goes on the host's command line.
    ASSERT_EQ(qztest::RunCommand({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", microphone, "synth", "8",
                                  "sine", "500"},
                                 20000)
                  .exit_code,
              0);
    const uint16_t sipPort = qztest::FreeUdpPort();
    const uint16_t rtp = qztest::FreeUdpPortRange(8);
    qztest::ChildProcess host({qztest::kHost, "--sound-files", microphone, speaker, "--config",
                               Settings("qzsrv.net.port=0\nqzsrv.sip.ip.address=127.0.0.1\nqzsrv.sip.ip.port=" +
                                        std::to_string(sipPort) + "\nqzsrv.sip.use.nat.addr=1\n" +
                                        "qzsrv.set.process.priority=0\nqzsrv.sip.prefered.codec=0,8\n" +
                                        "qzsrv.sip.server.model=0\nqzsrv.sip.echo.can.enabled=0\n" +
                                        "qzsrv.sip.callcontrol.auto.answercall=1\n" +
                                        "qzsrv.sip.rtpstartrange=" + std::to_string(rtp) +
                                        "\nqzsrv.sip.rtpendrange=" + std::to_string(rtp + 8) + "\n")});
    // The settings give qzsrv.net.port=0, so the control port is not known beforehand: it is read
    // from this line, and no client can connect before the line arrives.
    const auto started = host.WaitForLine("qzsiphost: engine started", 20s);
    ASSERT_TRUE(started);
    qztest::LineClient client(qztest::PortOf(*started));
    ASSERT_TRUE(client.Connected());

    qztest::PeerProcess baresip({"baresip", "-f", baresipHome.path, "-t", "12", "-e",
                                 "/dial sip:chan@127.0.0.1:" + std::to_string(sipPort)},
                                peerDir.File("baresip.log"));
    ASSERT_TRUE(baresip.Started());
    ASSERT_TRUE(host.WaitForLine("event: Connected ch=0", 10s));
    // Sent only after the Connected event, since the sound card is attached to a call that is up.
    // No Answer command comes first because auto.answercall=1 is set.
    ASSERT_TRUE(client.Send("StartDXAudio CH 0\n"));
    EXPECT_TRUE(host.WaitForLine("event: Idle ch=0", 15s)) << "baresip hangs up at its file's end";
    baresip.Stop(3000);
    ASSERT_TRUE(host.Signal(SIGTERM));
    EXPECT_EQ(host.Wait(10s), 0);

    const std::string played = qztest::ReadFileBytes(speaker);
    // The file is raw 16-bit mono at 8000 Hz, so one second takes 16000 bytes and two seconds
    // 32000.
    ASSERT_GT(played.size(), 16000u * 2) << "at least two seconds reached the speaker file";
    ASSERT_EQ(qztest::RunCommand({"sox", "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", speaker,
                                  scratch.File("speaker.wav")},
                                 20000)
                  .exit_code,
              0);
    // The accepted ranges, 900 to 1100 Hz here and 440 to 560 Hz below, do not overlap, so a side
    // that got its own tone back fails.
    EXPECT_NEAR(qztest::RoughFrequency(scratch.File("speaker.wav")), 1000, 100) << "the speaker got baresip's tone";
    const std::string heard = qztest::FindFile(baresipHome.path, "-dec.wav");
    ASSERT_FALSE(heard.empty()) << qztest::ReadFileBytes(peerDir.File("baresip.log"));
    EXPECT_NEAR(qztest::RoughFrequency(heard), 500, 60) << "baresip heard the microphone file";
}

}  // namespace
