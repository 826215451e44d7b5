// Play and record in a real call: the engine calls baresip (auto answer, a
// 1 kHz tone as its microphone, sndfile recording what it hears). Checked:
// RecordAudio ended by its DTMF time-out gives a valid WAV of that length
// with baresip's tone in it; PlayAudio of a 1 kHz WAV is heard by baresip
// for the file's duration (within 100 ms) and reported done once; a
// PlayAudio with MaxDigit 1 ends at a digit baresip sends (RFC 4733), with
// the key, collection and audio events in their order.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "baresip_home.h"
#include "media/audio/riff_chunks.h"
#include "support/peer_process.h"
#include "support/udp_probe.h"
#include "support/sip_engine.h"
#include "support/wait_until.h"

namespace qztest {
namespace {

// The first span of the recording's samples louder than the threshold, up
// to a pause of 50 ms, in seconds (start and length); length 0 when there
// is none.
void LoudSpan(const std::string& wav, double* start, double* length) {
    *start = *length = 0;
    FILE* file = fopen(wav.c_str(), "rb");
    if (file == nullptr) return;
    QZAPI::QZWaveLayout layout;
    std::vector<int16_t> samples;
    if (QZAPI::ReadWaveLayout(file, &layout) == 0 && layout.format.bitsPerSample == 16) {
        samples.resize(layout.dataSize / 2);
        fseeko(file, layout.dataOffset, SEEK_SET);
        samples.resize(fread(samples.data(), 2, samples.size(), file));
    }
    fclose(file);
    const double rate = layout.format.samplesPerSec > 0 ? layout.format.samplesPerSec : 8000;
    long first = -1, last = -1;
    const long pause = static_cast<long>(rate / 20);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(static_cast<int>(samples[i])) <= 2000) continue;
        if (first >= 0 && static_cast<long>(i) - last > pause) break;
        if (first < 0) first = static_cast<long>(i);
        last = static_cast<long>(i);
    }
    if (first < 0) return;
    *start = first / rate;
    *length = (last - first + 1) / rate;
}

double SoxDuration(const std::string& wav) {
    const CommandResult out = RunCommand({"soxi", "-D", wav}, 10000);
    return out.exit_code == 0 ? std::atof(out.output.c_str()) : -1;
}

TEST(AudioBaresip, RecordHearsBaresipAndBaresipHearsPlay) {
    for (const char* program : {"baresip", "sox", "soxi"}) {
        if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
    }
    ScratchDir dir;
    BaresipHome home(dir, 20, true);
    ASSERT_TRUE(home.ok);
    const std::string played = dir.File("play.wav");
    ASSERT_EQ(RunCommand({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", played, "synth", "2",
                          "sine", "1000", "vol", "0.5"},
                         20000)
                  .exit_code,
              0);
    PeerProcess baresip({"baresip", "-f", home.path, "-t", "30"}, dir.File("baresip.log"));
    ASSERT_TRUE(baresip.Started());
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFileBytes(dir.File("baresip.log")).find("ready") != std::string::npos;
    }));
    SipEngine engine;
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.Command("Make CH 0|Caller sip:alice@127.0.0.1|Callee sip:tester@127.0.0.1:" +
                               std::to_string(home.sipPort)));
    ASSERT_TRUE(engine.WaitFor("Connected CH 0")) << ReadFileBytes(dir.File("baresip.log"));

    // Two seconds of what baresip sends, ended by the DTMF time-out.
    const std::string recorded = dir.File("rec.wav");
    ASSERT_TRUE(engine.Command("RecordAudio CH 0|File " + recorded + "|MaxTime 2000"));
    EXPECT_TRUE(engine.WaitFor("AudioRecordDone DSP 0|CH 0|Reason 0", std::chrono::seconds(6)));

    ASSERT_TRUE(engine.Command("PlayAudio CH 0|File " + played));
    const auto done = engine.WaitFor("AudioPlayDone DSP 0|CH 0|", std::chrono::seconds(6));
    ASSERT_TRUE(done);
    EXPECT_EQ(EventField(*done, "Reason"), "3");
    EXPECT_TRUE(engine.WaitFor("AudioStatus DSP 0|CH 0|RESOURCE 2|Status 0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // A digit from baresip ends a play that waits for one.
    const size_t before = engine.Seen().size();
    ASSERT_TRUE(engine.Command("PlayAudio CH 0|File " + played + "|MaxDigit 1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    UdpProbe console;
    ASSERT_TRUE(console.SendTo(home.consolePort, "/sndcode 5\n"));
    const auto digitDone = engine.WaitFor("AudioPlayDone DSP 0|CH 0|", std::chrono::seconds(6));
    ASSERT_TRUE(digitDone) << ReadFileBytes(dir.File("baresip.log"));
    EXPECT_EQ(*digitDone, "AudioPlayDone DSP 0|CH 0|Reason 1|DTMF 5");
    std::vector<std::string> order;
    for (size_t i = before; i < engine.Seen().size(); ++i) {
        const std::string& line = engine.Seen()[i];
        for (const char* name : {"DTMFKeyDown", "DTMFKeyUp", "DTMFDone", "AudioStatus"})
            if (line.rfind(name, 0) == 0) order.push_back(line.substr(0, line.find(' ')));
    }
    order.push_back("AudioPlayDone");
    const std::vector<std::string> expected = {"AudioStatus", "DTMFKeyDown", "DTMFKeyUp",
                                               "DTMFDone",    "AudioStatus", "AudioPlayDone"};
    EXPECT_EQ(order, expected);

    ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    EXPECT_TRUE(engine.WaitFor("Idle CH 0|", std::chrono::seconds(10)));
    baresip.Stop(3000);

    int playDone = 0;
    for (const std::string& line : engine.Seen()) playDone += line.rfind("AudioPlayDone", 0) == 0;
    EXPECT_EQ(playDone, 2);  // the file's end, then the digit
    EXPECT_NEAR(SoxDuration(recorded), 2.0, 0.1);
    EXPECT_NEAR(RoughFrequency(recorded, "0.2 1.5"), 1000, 50) << "the recording holds baresip's tone";

    const std::string heard = FindFile(home.path, "-dec.wav");
    ASSERT_FALSE(heard.empty()) << ReadFileBytes(dir.File("baresip.log"));
    double start = 0, length = 0;
    LoudSpan(heard, &start, &length);
    EXPECT_NEAR(length, 2.0, 0.1) << "baresip heard the file for its duration";
    EXPECT_NEAR(RoughFrequency(heard, std::to_string(start + 0.2) + " 1.5"), 1000, 50);
}

}  // namespace
}  // namespace qztest
