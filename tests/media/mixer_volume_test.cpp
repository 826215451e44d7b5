// The microphone and speaker volume controls over the memory mixer: which
// mixer and line they choose, volume and mute round trips, and a system
// without mixers. The ALSA mixers are opened where the machine has a card.
#include <gtest/gtest.h>

#include "media/mixer/CMicVolumeCtrl.h"
#include "media/mixer/CSpeakerVolumeCtrl.h"
#include "platform/mixer_memory.h"

namespace {

using QZAPI::CMicVolumeCtrl;
using QZAPI::CSpeakerVolumeCtrl;
using qzplat::MemoryMixerState;
using qzplat::MemoryMixerSystem;

// Builds a card whose lines are keyed by name and direction: true for capture, false for playback.
// A microphone and a speaker line of the same name would therefore stay separate.
std::shared_ptr<MemoryMixerState> Card(const std::string& name, std::vector<qzplat::MixerSource> sources) {
    auto card = std::make_shared<MemoryMixerState>();
    card->productName = name;
    card->captureSources = std::move(sources);
    // Reads the card's own list, because sources has just been moved from.
    for (const auto& s : card->captureSources) card->lines[{s.name, true}] = {};
    card->speakerLine = "Master";
    card->lines[{"Master", false}] = {};
    return card;
}

TEST(MixerVolumeCtrl, WithoutMixersEveryQueryFails) {
    MemoryMixerSystem none;
    CMicVolumeCtrl mic(nullptr, "", none);
    CSpeakerVolumeCtrl speaker(nullptr, "", none);
    // A value other than 0, so that a failed query which clears its output would be noticed.
    uint32_t volume = 7;
    bool muted = false;
    EXPECT_FALSE(mic.IsOpen());
    EXPECT_FALSE(mic.GetVolume(volume));
    EXPECT_FALSE(mic.SetVolume(100));
    EXPECT_FALSE(mic.SetOnOff(true));
    EXPECT_FALSE(speaker.GetVolume(volume));
    EXPECT_FALSE(speaker.GetMuteStatus(muted));
    EXPECT_EQ(volume, 7u) << "outputs are left as they were";
    EXPECT_TRUE(mic.Open(nullptr)) << "no mixer is no failure";
    EXPECT_TRUE(mic.Close());
}

TEST(MixerVolumeCtrl, DeviceTextChoosesTheFirstMatchingMixer) {
    MemoryMixerSystem system;
    system.mixers = {Card("Onboard HDA", {{"Mic", true}}), Card("USB Headset A", {{"Mic", true}}),
                     Card("USB Headset B", {{"Mic", true}})};
    // "USB" is part of two product names, and the lower index wins. "Headset B" fits only the last
    // card.
    EXPECT_EQ(CMicVolumeCtrl(nullptr, "USB", system).GetMixerId(), 1);
    EXPECT_EQ(CSpeakerVolumeCtrl(nullptr, "Headset B", system).GetMixerId(), 2);
    EXPECT_EQ(CSpeakerVolumeCtrl(nullptr, "Bluetooth", system).GetMixerId(), 0) << "no match: mixer 0";
    // An integer instead of a text selects the mixer directly by its index.
    EXPECT_EQ(CMicVolumeCtrl(nullptr, 2, system).GetProductName(), "USB Headset B");
}

TEST(MixerVolumeCtrl, MicrophoneLineIsTheMicSourceElseTheLastOne) {
    MemoryMixerSystem system;
    // On card "a" the source marked true is chosen although it is not last. Card "b" has no such
    // source, so the last entry, "Aux", is taken.
    system.mixers = {Card("a", {{"Line", false}, {"Mic", true}, {"Aux", false}}),
                     Card("b", {{"Line", false}, {"Aux", false}})};
    EXPECT_EQ(CMicVolumeCtrl(nullptr, 0, system).GetLineName(), "Mic");
    EXPECT_EQ(CMicVolumeCtrl(nullptr, 1, system).GetLineName(), "Aux");
}

TEST(MixerVolumeCtrl, VolumeAndSwitchesRoundTrip) {
    MemoryMixerSystem system;
    system.mixers = {Card("card", {{"Mic", true}})};
    auto& card = *system.mixers[0];
    CMicVolumeCtrl mic(nullptr, "", system);
    // Both controls work on the same card, so a write to the wrong line would show up in the other
    // one's values.
    CSpeakerVolumeCtrl speaker(nullptr, "", system);

    uint32_t volume = 0;
    EXPECT_TRUE(mic.SetVolume(40000));
    EXPECT_TRUE(mic.GetVolume(volume));
    EXPECT_EQ(volume, 40000u);
    EXPECT_TRUE(mic.SetOnOff(true));
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma in the key would split the macro's argument.
    EXPECT_TRUE((card.lines[{"Mic", true}].on));

    EXPECT_TRUE(speaker.SetVolume(65535));
    EXPECT_TRUE(speaker.GetVolume(volume));
    EXPECT_EQ(volume, 65535u);
    bool muted = false;
    EXPECT_TRUE(speaker.SetMuteStatus(true));
    EXPECT_TRUE(speaker.GetMuteStatus(muted));
    EXPECT_TRUE(muted);
    // Read from the card itself and not through the control, after the speaker was set to 65535
    // and muted.
    EXPECT_EQ((card.lines[{"Mic", true}].volume), 40000u) << "the speaker leaves the microphone alone";

    // The line loses its switch before a new control is built on it. That control has no mute
    // status to give, but its volume must still work.
    card.lines[{"Master", false}].hasSwitch = false;
    CSpeakerVolumeCtrl noMute(nullptr, "", system);
    EXPECT_FALSE(noMute.GetMuteStatus(muted));
    EXPECT_TRUE(noMute.GetVolume(volume)) << "the volume is found on its own";
    EXPECT_TRUE(speaker.Close());
    EXPECT_FALSE(speaker.GetVolume(volume)) << "closed";
}

TEST(MixerVolumeCtrl, AlsaMixersOpenWhereTheMachineHasACard) {
    qzplat::MixerSystem& alsa = qzplat::AlsaMixerSystem();
    // Mixer 0 exists only if there is a card, so the count is checked before the control is
    // opened.
    if (alsa.Count() == 0) GTEST_SKIP() << "no ALSA sound card on this machine";
    CSpeakerVolumeCtrl speaker(nullptr, 0);
    EXPECT_TRUE(speaker.IsOpen());
    EXPECT_FALSE(speaker.GetProductName().empty());
}

}  // namespace
