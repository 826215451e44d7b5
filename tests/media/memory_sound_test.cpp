// Built-in sounds reach the system sound player as the caller asked: sync,
// async, looping (never together with sync) and the stop for a null image.
// The memory backend stands in for the sound card; the image parser is
// checked for the formats the backends take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/audio/memory_sound.h"
#include "media/audio/wav_header.h"
#include "platform/sound_player.h"

namespace {

std::vector<uint8_t> Image(uint16_t tag, uint16_t bits, uint16_t channels, uint32_t rate,
                           size_t dataBytes) {
    QZAPI::QZWaveFormat f;
    f.formatTag = tag;
    f.bitsPerSample = bits;
    f.samplesPerSec = rate;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    std::vector<uint8_t> image(44 + dataBytes, 0x11);
    QZAPI::BuildWavHeader(f, image.data());
    QZAPI::PutLE16(image.data() + 22, channels);
    QZAPI::PutLE32(image.data() + 40, static_cast<uint32_t>(dataBytes));
    return image;
}

struct InstalledPlayer {
    qzplat::MemorySoundPlayer player;
    InstalledPlayer() { qzplat::set_system_sound_player(&player); }
    ~InstalledPlayer() { qzplat::set_system_sound_player(nullptr); }
};

TEST(PlayMemorySound, FlagsReachThePlayerAndNullStops) {
    InstalledPlayer installed;
    const auto image = Image(1, 16, 1, 8000, 320);
    EXPECT_TRUE(QZAPI::PlayMemorySound(image.data(), image.size(), true, true));
    EXPECT_TRUE(QZAPI::PlayMemorySound(image.data(), image.size(), false, true));
    EXPECT_TRUE(QZAPI::PlayMemorySound(image.data(), image.size(), false, false));
    EXPECT_TRUE(QZAPI::PlayMemorySound(nullptr, 0, false, false));
    const auto calls = installed.player.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].sync);
    EXPECT_FALSE(calls[0].loop);  // a synchronous sound plays once
    EXPECT_TRUE(!calls[1].sync && calls[1].loop);
    EXPECT_TRUE(!calls[2].sync && !calls[2].loop);
    EXPECT_EQ(calls[2].image, image);
    EXPECT_TRUE(calls[3].stop);
}

TEST(SoundImage, TakesPcmOfEightAndSixteenBitsOnly) {
    const struct {
        std::vector<uint8_t> image;
        bool ok;
    } cases[] = {
        {Image(1, 16, 1, 8000, 320), true},
        {Image(1, 8, 1, 16000, 100), true},
        {Image(1, 16, 2, 44100, 400), true},
        {Image(7, 8, 1, 8000, 100), false},
        {Image(1, 24, 1, 8000, 300), false},
        {Image(1, 16, 3, 8000, 300), false},
        {Image(1, 16, 1, 0, 300), false},
    };
    for (const auto& c : cases) {
        qzplat::SoundImage sound;
        EXPECT_EQ(qzplat::parse_sound_image(c.image.data(), c.image.size(), &sound), c.ok);
    }
    auto cut = Image(1, 16, 1, 8000, 320);
    cut.resize(100);  // the data chunk says more than the image holds
    qzplat::SoundImage sound;
    ASSERT_TRUE(qzplat::parse_sound_image(cut.data(), cut.size(), &sound));
    EXPECT_EQ(sound.bytes, 56u);
    EXPECT_FALSE(qzplat::parse_sound_image(cut.data(), 20, &sound));
    EXPECT_FALSE(qzplat::parse_sound_image(nullptr, 0, &sound));
}

}  // namespace
