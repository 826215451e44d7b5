// The phone model with baresip: baresip calls the engine, which answers and
// puts the call on its local sound card (memory devices here). baresip
// sends a 1 kHz tone, the engine's "microphone" a 500 Hz one. Checked: the
// engine's speaker received baresip's tone and baresip heard the
// microphone (its recording of the call, measured by sox), and the
// engine's recording of the local call is a valid WAV of the call's length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "baresip_home.h"
#include "platform/sound_device_memory.h"
#include "sip/local_sound_system.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"

namespace qztest {
namespace {

std::vector<uint8_t> Tone(double hz, int seconds) {
    std::vector<uint8_t> bytes(static_cast<size_t>(seconds) * 16000);
    for (size_t i = 0; i < bytes.size() / 2; ++i) {
        const auto s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 8000.0));
        bytes[2 * i] = static_cast<uint8_t>(s & 0xff);
        bytes[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xff);
    }
    return bytes;
}

// Sound devices of the test for as long as the object lives.
struct LocalSoundDevices {
    LocalSoundDevices() { QZSIPAPI::SetLocalSoundSystem(system); }
    ~LocalSoundDevices() { QZSIPAPI::SetLocalSoundSystem(nullptr); }
    std::shared_ptr<qzplat::MemorySoundSystem> system = std::make_shared<qzplat::MemorySoundSystem>();
};

TEST(LocalSoundBaresip, TheCallIsHeardOnTheSpeakerAndHearsTheMicrophone) {
    for (const char* program : {"baresip", "sox"}) {
        if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
    }
    ScratchDir dir;
    BaresipHome home(dir, 6);
    ASSERT_TRUE(home.ok);
    LocalSoundDevices devices;
    devices.system->state->microphone = Tone(500, 8);
    const std::string recordings = dir.File("rec");
    SipEngine engine(SipEngine::Settings{{"qzsrv.sip.server.model", "0"},
                                         {"qzsrv.sip.callcontrol.auto.answercall", "1"},
                                         {"qzsrv.sip.echo.can.enabled", "0"},
                                         {"qzphone.audio.record.enabled", "1"},
                                         {"qzphone.audio.record.rootdir", recordings}});
    ASSERT_TRUE(engine.Started());
    PeerProcess baresip({"baresip", "-f", home.path, "-t", "12", "-e",
                         "/dial sip:chan@127.0.0.1:" + std::to_string(engine.SipPort())},
                        dir.File("baresip.log"));
    ASSERT_TRUE(baresip.Started());
    ASSERT_TRUE(engine.WaitFor("Connected CH 0"));
    ASSERT_TRUE(engine.Command("StartDXAudio CH 0"));
    const auto status = engine.WaitFor("DXAudioStatus CH 0|Status 1|File ");
    ASSERT_TRUE(status) << "the recording of the local call starts";
    const std::string recording = EventField(*status, "File");
    EXPECT_TRUE(engine.WaitFor("Idle CH 0|", std::chrono::seconds(15))) << "baresip hangs up at the file's end";
    baresip.Stop(3000);

    std::vector<uint8_t> played;
    {
        std::lock_guard<std::mutex> lock(devices.system->state->mutex);
        played = devices.system->state->played;
    }
    ASSERT_GT(played.size(), 16000u * 2) << "at least two seconds reached the speaker";
    ASSERT_TRUE(WriteFileBytes(dir.File("speaker.raw"), std::string(played.begin(), played.end())));
    const CommandResult wav = RunCommand({"sox", "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1",
                                          dir.File("speaker.raw"), dir.File("speaker.wav")},
                                         20000);
    ASSERT_EQ(wav.exit_code, 0);
    EXPECT_NEAR(RoughFrequency(dir.File("speaker.wav")), 1000, 100) << "the speaker played baresip's tone";
    const std::string heard = FindFile(home.path, "-dec.wav");
    ASSERT_FALSE(heard.empty()) << ReadFileBytes(dir.File("baresip.log"));
    EXPECT_NEAR(RoughFrequency(heard), 500, 60) << "baresip heard the microphone";

    // Closed when the call ended: sizes patched, about as long as the call.
    ASSERT_EQ(recording.rfind(recordings + "/", 0), 0u) << recording;
    const std::string bytes = ReadFileBytes(recording);
    ASSERT_GT(bytes.size(), 44u + 16000u * 2);
    uint32_t riff = 0, data = 0;
    std::memcpy(&riff, bytes.data() + 4, 4);
    std::memcpy(&data, bytes.data() + 40, 4);
    EXPECT_EQ(riff, bytes.size() - 8);
    EXPECT_EQ(data, bytes.size() - 44);
    const CommandResult info = RunCommand({"soxi", "-D", recording}, 10000);
    EXPECT_GT(std::atof(info.output.c_str()), 2.0) << info.output;
}

}  // namespace
}  // namespace qztest
