// The audio commands on the SIP channels of a running engine, without a
// call: the conditions each checks, in the order it checks them, and the
// status lines it answers. Play and record in a call are checked against
// baresip (tests/interop/audio_baresip_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "support/scratch_dir.h"
#include "support/sip_engine.h"

namespace qztest {
namespace {

class AudioCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.Started()); }

    // The lines the command answered before the status of channel 1.
    std::vector<std::string> Ask(const std::string& command) {
        EXPECT_TRUE(engine.Command(command));
        EXPECT_TRUE(engine.Command("GetAudioStatus CH 1"));
        std::vector<std::string> answered;
        while (auto line = engine.WaitFor("")) {
            if (line->rfind("AudioStatus DSP 0|CH 1|RESOURCE 1", 0) == 0) {
                engine.WaitFor("AudioStatus DSP 0|CH 1|RESOURCE 2");
                break;
            }
            answered.push_back(*line);
        }
        return answered;
    }

    SipEngine engine;
    ScratchDir dir;
};

using Lines = std::vector<std::string>;

TEST_F(AudioCommands, EachCommandChecksItsConditionsInOrder) {
    const std::string wav = dir.File("a.wav");
    ASSERT_TRUE(WriteFileBytes(wav, "RIFF"));
    const struct {
        std::string command;
        Lines answer;
    } cases[] = {
        {"PlayAudio CH 0|File " + wav, {"Error CH 0|Reason 100012"}},  // no call
        {"RecordAudio CH 0|File " + dir.File("r.wav"), {"Error CH 0|Reason 100012"}},
        {"RecordAudio2 CH 0|File " + dir.File("r.wav"), {"Error CH 0|Reason 100012"}},
        {"AddAudio CH 0", {"Error CH 0|Reason 100036"}},
        {"AddAudio CH 0|File --", {"Error CH 0|Reason 100036"}},
        {"AddAudio CH 0|File " + dir.File("missing.wav"), {"Error CH 0|Reason 100003"}},
        {"AddAudio CH 0|File " + wav, {}},
        {"AddAudio CH 0|File " + dir.Path() + std::string(300, 'x'), {"Error CH 0|Reason 100003"}},
        {"ClearAudio CH 0", {}},
        {"StopAudio CH 0", {}},
        {"SetAudioFormat CH 0|CODE 5|SAMPLE 3|BIT 112", {}},
        {"StartMusicOnHold CH 0|File " + dir.Path(), {"Error CH 0|Reason 100042"}},
        {"StopMusicOnHold CH 0", {"Error CH 0|Reason 100043"}},
        {"ConfPlayAudio CH 0|File " + wav, {"Error CH 0|Reason 100001"}},
        {"GetConfAudioStatus CH 0", {"Error CH 0|Reason 100001"}},
        {"GetAudioStatus CH 0",
         {"AudioStatus DSP 0|CH 0|RESOURCE 1|Status 0|BytesDone 0",
          "AudioStatus DSP 0|CH 0|RESOURCE 2|Status 0|BytesDone 0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Ask(c.command), c.answer) << c.command;
}

}  // namespace
}  // namespace qztest
