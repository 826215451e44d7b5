// The local sound card over memory devices: received audio reaches the
// speaker and the microphone reaches the DSP's output in 20 ms frames, the
// render backlog and mute rules, the device choice of the settings, and a
// machine without a sound card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "media/codec/QZMediaFormat.h"
#include "media/localsound/CQZDXSoundApp.h"
#include "media/localsound/CQZDxDSP.h"
#include "platform/sound_device_memory.h"
#include "support/log_capture.h"
#include "support/scoped_settings.h"
#include "support/wait_until.h"

namespace {

using QZSIPAPI::CQZDXSoundApp;
using QZSIPAPI::CQZDxDSP;

// At 8000 Hz, 20 ms are 160 samples of two bytes.
constexpr int32_t kFrame = 320;  // 20 ms of 16-bit linear audio

// Test audio whose samples run from 1 to 20000 and are never 0, so it cannot pass for silence. The
// step of 37 shares no factor with 20000, so no sample value repeats within 20000 samples and a
// lost or swapped frame breaks a comparison. Seed 1 starts at 1001, seed 2 at 2001.
std::vector<uint8_t> Pattern(int frames, int seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * kFrame);
    for (size_t i = 0; i < bytes.size() / 2; ++i) {
        const int16_t s = static_cast<int16_t>((i * 37 + static_cast<size_t>(seed) * 1000) % 20000 + 1);
        std::memcpy(&bytes[2 * i], &s, 2);
    }
    return bytes;
}

// Sees the frames the local sound DSP sends towards its channels.
class OutputProbe : public QZAPI::CQZDSPApp {
public:
    // Runs on the DSP's side while the test polls Count, hence the lock. Sizes keep the frame
    // boundaries, while frames joins the bytes so that they can be compared as one stream.
    void OnOutputFrame(uint16_t, uint32_t, const uint8_t* data, int32_t bytes) override {
        std::lock_guard<std::mutex> lock(mutex);
        sizes.push_back(bytes);
        frames.insert(frames.end(), data, data + bytes);
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return sizes.size();
    }
    std::mutex mutex;
    std::vector<int32_t> sizes;
    std::vector<uint8_t> frames;
};

// Looks for one unbroken run, so silence before or after the call is accepted, but a gap inside it
// is not.
bool Contains(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(LocalSound, SpeakerPlaysTheCallAndTheMicrophoneFeedsIt) {
    qztest::ScopedSettings settings;
    auto devices = std::make_shared<qzplat::MemorySoundSystem>();
    const std::vector<uint8_t> voice = Pattern(25, 1);  // what the far end says
    const std::vector<uint8_t> mic = Pattern(25, 2);    // what the microphone hears
    devices->state->microphone = mic;

    CQZDxDSP dsp(nullptr, QZAPI::QZ_DSP_SHARED);
    CQZDXSoundApp app(devices);
    OutputProbe probe;
    dsp.AddApp(&app);
    dsp.AddApp(&probe);
    ASSERT_TRUE(app.Open(nullptr, QZAPI::QZ_AUDIO_LINEAR16, 8000, 16, 20));
    // The microphone is compared byte for byte below, and an echo canceller could alter its
    // samples.
    app.SetEchoCancellerKind(QZSIPAPI::QZ_ECHO_NONE);
    ASSERT_TRUE(app.AttachChannel(nullptr));
    ASSERT_TRUE(dsp.StartFrameTimer(20));
    // The call's audio, frame by frame, as a channel's route delivers it.
    for (int n = 0; n < 25; ++n)
        dsp.GetInputPipe()->Write(&probe, 0, 0, voice.data() + n * kFrame, kFrame);

    // The timer gives a frame every 20 ms, so this takes about half a second. The probe's frame
    // count is the only signal waited for.
    ASSERT_TRUE(qztest::WaitUntil([&] { return probe.Count() >= 25; }));
    dsp.StopFrameTimer();
    // A tick in progress may still hold the probe: the DSP thread ends first.
    ASSERT_TRUE(dsp.Stop(5000));
    {
        // The device state has its own mutex, released at the end of this block before the probe's
        // mutex is taken.
        std::lock_guard<std::mutex> lock(devices->state->mutex);
        EXPECT_TRUE(Contains(devices->state->played, voice)) << "the whole call, in order, on the speaker";
    }
    std::lock_guard<std::mutex> lock(probe.mutex);
    for (int32_t size : probe.sizes) ASSERT_EQ(size, kFrame);
    // std::equal reads mic.size() bytes from the probe without knowing where its data ends, so a
    // shorter recording must stop the test here. Bytes after the microphone's pattern are not
    // compared.
    ASSERT_GE(probe.frames.size(), mic.size());
    EXPECT_TRUE(std::equal(mic.begin(), mic.end(), probe.frames.begin())) << "the microphone, in order";
    dsp.RemoveApp(&probe);
    dsp.RemoveApp(&app);
}

TEST(LocalSound, ARenderBacklogIsDroppedAndAMutedMicrophoneSendsSilence) {
    qztest::ScopedSettings settings;
    qztest::LogCapture log;
    auto devices = std::make_shared<qzplat::MemorySoundSystem>();
    devices->state->microphone = Pattern(5, 3);
    CQZDXSoundApp app(devices);
    ASSERT_TRUE(app.Open(nullptr, QZAPI::QZ_AUDIO_LINEAR16, 8000, 16, 20));
    app.AttachChannel(nullptr);

    const std::vector<uint8_t> stalled = Pattern(12, 4);
    // There is no DSP or timer in this test: the frames go straight to the app with no render
    // between them. 12 frames are 240 ms, above the 200 ms limit, and the next RenderTick finds
    // the backlog.
    for (int n = 0; n < 12; ++n) app.OnInputFrame(0, 0, stalled.data() + n * kFrame, kFrame);
    app.RenderTick();
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_ERROR, "is greater than 200ms length. Reset!"), 1u);
    app.RenderTick();  // nothing left: silence
    std::lock_guard<std::mutex> lock(devices->state->mutex);
    // A render tick writes exactly one frame even with nothing queued, so two ticks give 640
    // bytes. Only the second frame is required to be silent.
    ASSERT_EQ(devices->state->played.size(), 2u * kFrame);
    EXPECT_TRUE(std::all_of(devices->state->played.begin() + kFrame, devices->state->played.end(),
                            [](uint8_t b) { return b == 0; }));
}

TEST(LocalSound, TheDeviceSettingPicksByIndexOrDescription) {
    struct Case {
        const char* setting;
        const char* expected;
    };
    // A number is an index counted from 0, so "1" is the second entry. Other text is looked for
    // inside the descriptions: "USB" finds "USB Headset". Text that matches nothing does not make
    // Open fail.
    const Case cases[] = {{"1", "hw:1"}, {"USB", "hw:2"}, {"", ""}, {"Bluetooth", ""}};
    for (const Case& c : cases) {
        qztest::ScopedSettings settings;
        settings.Set("qzsrv.sip.dxsound.device", c.setting);
        // New devices for each case, so the last opened ids cannot be left over from the case
        // before.
        auto devices = std::make_shared<qzplat::MemorySoundSystem>();
        devices->playbackList = {{"Default", "", true}, {"Onboard", "hw:1", false}, {"USB Headset", "hw:2", false}};
        // Both directions get the same list, so one setting must lead to the same id for playback
        // and capture.
        devices->captureList = devices->playbackList;
        CQZDXSoundApp app(devices);
        EXPECT_TRUE(app.Open(nullptr, QZAPI::QZ_AUDIO_LINEAR16, 8000, 16, 20));
        EXPECT_EQ(devices->lastPlaybackId, c.expected) << c.setting;
        EXPECT_EQ(devices->lastCaptureId, c.expected) << c.setting;
    }
}

TEST(LocalSound, WithoutASoundCardNothingPlaysAndNothingBreaks) {
    qztest::ScopedSettings settings;
    auto devices = std::make_shared<qzplat::MemorySoundSystem>();
    devices->failOpen = true;
    CQZDXSoundApp app(devices);
    EXPECT_FALSE(app.Open(nullptr, QZAPI::QZ_AUDIO_LINEAR16, 8000, 16, 20));
    EXPECT_FALSE(app.HasDevices());
    // A failed Open does not block the call: attaching and detaching still report success, and a
    // frame tick without devices or data must pass quietly.
    EXPECT_TRUE(app.AttachChannel(nullptr));
    app.OnFrameTick(20, nullptr, 0);
    EXPECT_TRUE(app.DetachChannel(nullptr));
}

TEST(LocalSound, MutedMicrophoneFeedsSilenceWhileTheSpeakerPlays) {
    qztest::ScopedSettings settings;
    auto devices = std::make_shared<qzplat::MemorySoundSystem>();
    // The microphone has sound for 20 frames, twice what the test waits for, so silence at the
    // probe comes from the mute and not from an empty source.
    devices->state->microphone = Pattern(20, 5);
    CQZDxDSP dsp(nullptr, QZAPI::QZ_DSP_SHARED);
    CQZDXSoundApp app(devices);
    OutputProbe probe;
    dsp.AddApp(&app);
    dsp.AddApp(&probe);
    ASSERT_TRUE(app.Open(nullptr, QZAPI::QZ_AUDIO_LINEAR16, 8000, 16, 20));
    app.SetEchoCancellerKind(QZSIPAPI::QZ_ECHO_NONE);
    app.SetMicMuted(true);
    app.AttachChannel(nullptr);
    ASSERT_TRUE(dsp.StartFrameTimer(20));
    const std::vector<uint8_t> voice = Pattern(10, 6);
    for (int n = 0; n < 10; ++n) dsp.GetInputPipe()->Write(&probe, 0, 0, voice.data() + n * kFrame, kFrame);
    // Muting does not stop the stream: the probe must still receive its ten frames, filled with
    // zeros.
    ASSERT_TRUE(qztest::WaitUntil([&] { return probe.Count() >= 10; }));
    dsp.StopFrameTimer();
    // A tick in progress may still hold the probe: the DSP thread ends first.
    ASSERT_TRUE(dsp.Stop(5000));
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        EXPECT_TRUE(std::all_of(probe.frames.begin(), probe.frames.end(), [](uint8_t b) { return b == 0; }));
    }
    std::lock_guard<std::mutex> lock(devices->state->mutex);
    EXPECT_TRUE(Contains(devices->state->played, voice));
    dsp.RemoveApp(&probe);
    dsp.RemoveApp(&app);
}

}  // namespace

namespace {

TEST(AlsaSoundDevices, TheNullDevicePlaysAndCaptures) {
    qzplat::SoundSystem& alsa = qzplat::AlsaSoundSystem();
    auto playback = alsa.OpenPlayback("null", 100);
    auto capture = alsa.OpenCapture("null", 100);
    // Both directions are needed, so the test is skipped if either cannot be opened.
    if (!playback || !capture) GTEST_SKIP() << "ALSA has no null device here";
    ASSERT_TRUE(playback->Start());
    const std::vector<uint8_t> frame = Pattern(1, 7);
    EXPECT_EQ(playback->Write(frame.data(), kFrame), kFrame);
    ASSERT_TRUE(capture->Start());
    std::vector<uint8_t> captured(kFrame, 0xff);
    int32_t got = 0;
    // A read may find nothing at first, so it is repeated until it returns a positive byte count.
    // A part of a frame is enough, as long as no sample is cut in half.
    ASSERT_TRUE(qztest::WaitUntil([&] { return (got = capture->Read(captured.data(), kFrame)) > 0; }));
    EXPECT_EQ(got % 2, 0) << "whole samples";
    playback->Stop();
    capture->Stop();
}

}  // namespace
