// The host's direct queries of the environment: call queries answer their
// neutral values where nothing can answer, and the mixer controls scale
// volumes to the card's 0..65535 range.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/CQZAPIEnv.h"
#include "base/config.h"
#include "platform/mixer_memory.h"
#include "platform/sound_device_memory.h"

namespace {

// Makes a card with one microphone line and one speaker line. The flag in a line's key tells them
// apart: true for the microphone, false for the speaker. Tests keep access to the shared state and
// can read what the controls wrote.
std::shared_ptr<qzplat::MemoryMixerState> Card() {
    auto card = std::make_shared<qzplat::MemoryMixerState>();
    card->productName = "Test Card";
    card->captureSources = {{"Mic", true}};
    card->lines[{"Mic", true}] = {};
    card->speakerLine = "Master";
    card->lines[{"Master", false}] = {};
    return card;
}

// The environment is never started, so there is no server to ask. An unknown codec is -1, while
// the other numeric queries answer 0 and the texts are empty.
TEST(EnvQueries, WithoutAServerCallQueriesAnswerNeutrally) {
    QZAPI::CQZAPIEnv env;
    EXPECT_EQ(env.GetChanAudioCodec(0), -1);
    EXPECT_FALSE(env.SetChanAudioCodec(0, 8));
    EXPECT_EQ(env.GetChanLastMsgCode(0), 0);
    EXPECT_EQ(env.GetChanLastMsgText(0), "");
    EXPECT_EQ(env.GetPeerSIPIPAddress(0), "");
    EXPECT_EQ(env.GetPeerSIPIPPort(0), 0);
    EXPECT_EQ(env.GetPeerRTPIPAddress(0), "");
    EXPECT_EQ(env.GetPeerRTPIPPort(0), 0);
    EXPECT_EQ(env.GetPeerSIPContactAddress(0), "");
}

TEST(EnvQueries, MixerVolumesAndSpeakerMute) {
    // Declared before env, so the mixer system is destroyed after the environment that was given
    // it.
    qzplat::MemoryMixerSystem system;
    system.mixers.push_back(Card());
    QZAPI::CQZAPIEnv env;
    env.SetMixerSystem(system);
    // No control open yet: nothing is written, every read is 0.
    EXPECT_FALSE(env.SetMicVolume(0.5f));
    EXPECT_EQ(env.GetSpeakerVolume(), 0.0f);
    EXPECT_EQ(env.GetSpeakerMute(), 0);

    ASSERT_TRUE(env.OpenMicVolumeCtrl());
    ASSERT_TRUE(env.OpenSpeakerVolumeCtrl());
    qzplat::MemoryMixerState& card = *system.mixers[0];
    EXPECT_TRUE(env.SetMicVolume(0.5f));
    // 0.5 * 65535 is 32767.5 and the fraction is dropped, so reading back gives slightly less than
    // 0.5. The extra parentheses are needed: without them the macro would split its argument at
    // the comma inside the braces.
    EXPECT_EQ((card.lines[{"Mic", true}].volume), 32767u);
    EXPECT_FLOAT_EQ(env.GetMicVolume(), 32767.0f / 65535.0f);
    EXPECT_TRUE(env.SetSpeakerVolume(1.0f));
    EXPECT_EQ((card.lines[{"Master", false}].volume), 65535u);
    EXPECT_FLOAT_EQ(env.GetSpeakerVolume(), 1.0f);
    EXPECT_TRUE(env.SetSpeakerVolume(-3.0f)); // out of range: clamped, never wrapped
    EXPECT_EQ((card.lines[{"Master", false}].volume), 0u);

    EXPECT_TRUE(env.SetSpeakerMute(1));
    EXPECT_EQ(env.GetSpeakerMute(), 1);
    EXPECT_TRUE(env.SetSpeakerMute(0));
    EXPECT_EQ(env.GetSpeakerMute(), 0);

    EXPECT_TRUE(env.CloseMicVolumeCtrl());
    EXPECT_TRUE(env.CloseSpeakerVolumeCtrl());
    // The card still holds 32767, but a closed control answers 0 instead of the last volume.
    EXPECT_EQ(env.GetMicVolume(), 0.0f);
    EXPECT_FALSE(env.SetSpeakerMute(1));
}

TEST(EnvQueries, WithoutACardTheControlsAnswerNeutrally) {
    qzplat::MemoryMixerSystem none;
    QZAPI::CQZAPIEnv env;
    env.SetMixerSystem(none);
    // Whether opening succeeds without a card is not checked; what counts is that the later calls
    // still give their neutral answers.
    env.OpenMicVolumeCtrl();
    env.OpenSpeakerVolumeCtrl();
    EXPECT_FALSE(env.SetMicVolume(0.5f));
    EXPECT_EQ(env.GetMicVolume(), 0.0f);
    EXPECT_EQ(env.GetSpeakerMute(), 0);
}

} // namespace

namespace {

TEST(EnvQueries, DeviceListsAreReadOnceAndKeepTenEntries) {
    qzplat::MemorySoundSystem system;
    system.playbackList.clear();
    // Twelve devices are offered and the first ten are kept; just the first is marked as primary.
    for (int i = 0; i < 12; ++i)
        system.playbackList.push_back({"Speaker " + std::to_string(i), "hw:" + std::to_string(i), i == 0});
    system.captureList = {{std::string(300, 'c'), "", false}};
    QZAPI::SoundDeviceLists lists(system);
    EXPECT_EQ(lists.RenderName(0), ""); // not read before the first count
    // The first count is what reads the system's list; asking for a name before it does not.
    EXPECT_EQ(lists.RenderCount(), 10);
    EXPECT_EQ(lists.CaptureCount(), 1);
    EXPECT_EQ(lists.RenderName(9), "Speaker 9");
    EXPECT_TRUE(lists.IsRenderPrimary(0));
    EXPECT_FALSE(lists.IsRenderPrimary(1));
    // A long name is cut, here from 300 characters to 253.
    EXPECT_EQ(lists.CaptureName(0).size(), 253u);
    // The system does have a device at index 10, but it lies past the ten kept, so it answers like
    // -1.
    for (int32_t outside : {10, -1}) {
        EXPECT_EQ(lists.RenderName(outside), "");
        EXPECT_FALSE(lists.IsRenderPrimary(outside));
        EXPECT_EQ(lists.CaptureName(outside), "");
    }
    system.playbackList.clear(); // later changes are not seen
    EXPECT_EQ(lists.RenderCount(), 10);
}

// Host threads may ask at once: the lists are read once and every answer
// is a whole one.
TEST(EnvQueries, DeviceListsServeSeveralHostThreads) {
    qzplat::MemorySoundSystem system;
    system.playbackList = {{"Speaker", "hw:0", true}, {"Headset", "hw:1", false}};
    QZAPI::SoundDeviceLists lists(system);
    std::vector<std::thread> hosts;
    // The threads count mismatches here and the test checks the total once they have all ended.
    std::atomic<int> wrong{0};
    // No count is taken before the threads start, so the first reading of the lists may itself be
    // contested. Four threads with 200 rounds each give 800 chances to see a partly filled list.
    for (int host = 0; host < 4; ++host)
        hosts.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                if (lists.RenderCount() != 2 || lists.RenderName(1) != "Headset" ||
                    !lists.IsRenderPrimary(0) || lists.CaptureCount() != 1)
                    wrong.fetch_add(1);
            }
        });
    // The threads hold references to lists and wrong, so they must end before these go out of
    // scope and before the total is read.
    for (std::thread& host : hosts)
        host.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(EnvQueries, MixerDevicesByProductName) {
    qzplat::MemoryMixerSystem system;
    system.mixers.push_back(Card());
    QZAPI::CQZAPIEnv env;
    env.SetMixerSystem(system);
    EXPECT_EQ(env.GetMixerDeviceCount(), 1);
    EXPECT_EQ(env.GetMixerDeviceName(0), "Test Card");
    // One card means index 0 alone is valid; an index on either side gives an empty name.
    EXPECT_EQ(env.GetMixerDeviceName(1), "");
    EXPECT_EQ(env.GetMixerDeviceName(-1), "");
}

} // namespace
