// The SIP channel's audio control: plays and records ended by the DTMF
// collection they started (event order, reasons, the record that runs
// alongside), played frames mixed with other audio of the channel, and
// play from a jitter buffer or a ring buffer at the real rate.
#include "sip/CQZSIPAudioControl.h"

#include <gtest/gtest.h>

#include <string>

#include "media/audio_fixture.h"
#include "media/jitter_buffer.h"
#include "platform/tick.h"
#include "sip/CQZSIPDTMFControl.h"
#include "support/run_command.h"

namespace {

using namespace QZAPI;
using namespace audio_test;
using QZSIPAPI::CQZSIPAudioControl;
using QZSIPAPI::CQZSIPDTMFControl;

// A channel with the SIP DTMF and audio controls, as the SIP channel makes
// them, on a ticked DSP.
class SIPAudio : public ::testing::Test {
protected:
    // The owner's number 3 is the channel field in the event lines below. Members are built in the
    // order they are declared, so audio already exists when dsp takes it.
    SIPAudio() : owner(3), dsp(audio) {
        audio.SetOwnerChannel(&owner);
        dtmf.SetOwnerChannel(&owner);
        owner.SetDTMFControl(&dtmf);
        owner.SetAudio(&audio);
    }
    // The owner is declared before both controls and so outlives them. Without these two lines it
    // would be left with pointers to destroyed objects.
    ~SIPAudio() override {
        owner.SetDTMFControl(nullptr);
        owner.SetAudio(nullptr);
    }

    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = dir.File(name);
        qztest::WriteFileBytes(path, bytes);
        return path;
    }
    void Key(char key) {
        dtmf.OnKeyDown(key, 100);
        dtmf.OnKeyUp(key, 180);
    }

    struct Owner : OwnerChannel {
        explicit Owner(int32_t n) : OwnerChannel(n) {}
        void SetAudio(CQZAudioControlInterface* a) { SetAudioControl(a); }
    };

    qztest::ScratchDir dir;
    AudioEvents events;
    Owner owner;
    CQZSIPDTMFControl dtmf;
    CQZSIPAudioControl audio;
    TickedDSP dsp;
};

TEST_F(SIPAudio, ADigitEndsAPlayWithMaxDigitsInTheEventOrder) {
    const std::string f = File("a.wav", WavBytes(5, Samples(8000, 10)));
    audio.AddPlayFile(f.c_str(), 0);
    ASSERT_TRUE(audio.Play(1, "", 0));
    EXPECT_TRUE(dtmf.IsArmed());
    dsp.Tick(3);
    // Drops the events of the start, so that the comparison below covers just those caused by the
    // key.
    events.lines.clear();
    Key('5');
    // The collection reports its own end before the play does, and the play's last event repeats
    // its reason, 1 for the digit count reached, and the digits. A host that starts the next play
    // on AudioPlayDone finds the collection finished.
    const std::vector<std::string> expected = {"DTMFKeyDown 3|5", "DTMFKeyUp 3|5", "DTMFDone 3|1|5",
                                               "AudioStatus 0|3|2|0|1600", "AudioPlayDone 0|3|1|5"};
    EXPECT_EQ(events.lines, expected);
    EXPECT_EQ(audio.GetPlayStatus(), QZ_AUDIO_IDLE);
    EXPECT_FALSE(dtmf.IsArmed());
}

// With no digit count, no term digits and no timeout the play starts no collection, so a key press
// is reported but has nothing to end.
TEST_F(SIPAudio, WithoutDTMFArgumentsAKeyEndsNothing) {
    const std::string f = File("a.wav", WavBytes(5, Samples(8000, 10)));
    audio.AddPlayFile(f.c_str(), 0);
    ASSERT_TRUE(audio.Play(0, "", 0));
    EXPECT_FALSE(dtmf.IsArmed());
    Key('5');
    EXPECT_EQ(audio.GetPlayStatus(), QZ_AUDIO_PLAYING);
    EXPECT_TRUE(events.Named("AudioPlayDone").empty());
    // A collection the host started itself ends no play either.
    dtmf.StartReceive(1, "", 0);
    Key('7');
    EXPECT_EQ(audio.GetPlayStatus(), QZ_AUDIO_PLAYING);
}

TEST_F(SIPAudio, ATermDigitEndsPlayAndTheRecordBesideItReportsForcedStop) {
    const std::string f = File("a.wav", WavBytes(5, Samples(8000, 10)));
    audio.AddPlayFile(f.c_str(), 0);
    // The record has no DTMF arguments of its own. It ends because the collection ends the play
    // running beside it, and so reports reason 5 and no digits, while the play reports reason 2
    // and the digits with the term digit included.
    ASSERT_TRUE(audio.Record(dir.File("r.wav").c_str(), 0, "", 0, 0));
    ASSERT_TRUE(audio.Play(0, "#", 0));
    dsp.Tick(5);
    events.lines.clear();
    Key('2');
    Key('#');
    const std::vector<std::string> done = {"AudioRecordDone 0|3|5|", "AudioPlayDone 0|3|2|2#"};
    std::vector<std::string> got = events.Named("AudioRecordDone");
    for (const auto& l : events.Named("AudioPlayDone")) got.push_back(l);
    EXPECT_EQ(got, done);
    // The list above is grouped by event name and proves nothing about order; this line shows that
    // the play's event came last.
    EXPECT_EQ(events.lines.back(), "AudioPlayDone 0|3|2|2#");
}

TEST_F(SIPAudio, ATimeOutEndsARecordWithReasonZeroAndPatchedSizes) {
    const std::string path = dir.File("r.wav");
    audio.SetDefaultFormat(5, 3, 112);
    ASSERT_TRUE(audio.Record(path.c_str(), 0, "", 60000, 0));
    const int16_t frame[160] = {100};
    // 50 frames of 160 samples make the 8000 that soxi reads from the file's header. The header is
    // written before the length is known, so the count is right only if the sizes are filled in
    // when the record ends.
    dsp.Tick(50, frame);
    // Called directly in place of waiting for the 60000 given to Record.
    dtmf.OnTimeout();
    EXPECT_EQ(events.lines.back(), "AudioRecordDone 0|3|0|");
    EXPECT_EQ(audio.GetRecordStatus(), QZ_AUDIO_IDLE);
    EXPECT_EQ(qztest::RunCommand({"soxi", "-s", path}, 10000).output, "8000\n");
}

TEST_F(SIPAudio, DTMFArgumentsWithoutADTMFControlAreRefusedBeforeAnything) {
    owner.SetDTMFControl(nullptr);
    const std::string f = File("a.wav", WavBytes(5, Samples(800, 1)));
    audio.AddPlayFile(f.c_str(), 0);
    EXPECT_FALSE(audio.Play(1, "", 0));
    EXPECT_FALSE(audio.Record(dir.File("r.wav").c_str(), 0, "#", 0, 0));
    EXPECT_TRUE(events.lines.empty());
    // The refused play left the file in the list, so it can be played now without adding it again.
    EXPECT_TRUE(audio.Play(0, "", 0));
}

TEST_F(SIPAudio, PlayedFramesAreMixedWithTheChannelsOtherAudio) {
    const std::string f = File("a.wav", WavBytes(5, Samples(800, 1000)));
    CallSide route;
    dsp.dsp.AddApp(&route);
    audio.AddPlayFile(f.c_str(), 0);
    ASSERT_TRUE(audio.Play(0, "", 0));
    const std::string routed = Samples(160, 234);
    for (int i = 0; i < 5; ++i) {
        // Written before the tick, so that both sources have a frame ready when it mixes them:
        // 1000 + 234 gives 1234 in all 800 samples, over five ticks of 160.
        route.WriteOutput(0, 0, reinterpret_cast<const uint8_t*>(routed.data()), 320);
        dsp.Tick();
    }
    EXPECT_EQ(std::string(dsp.call.sent.begin(), dsp.call.sent.end()), Samples(800, 1234));
    // The route is a local object and is destroyed before the fixture's DSP, which must not keep a
    // pointer to it.
    dsp.dsp.RemoveApp(&route);
}

// Five due frames go out every fifth tick, so a jitter buffer plays at the
// rate it was filled.
TEST_F(SIPAudio, JitterBufferPlayKeepsTheRealRate) {
    CQZJitterBuffer* jb = QZ_JB_Create();
    QZ_JB_Configure(jb, 1, 50, 320, 20, false);
    const std::string frame = Samples(160, 77);
    for (uint16_t i = 0; i < 40; ++i)
        QZ_JB_PutFrame(jb, i, i * 160u, reinterpret_cast<const uint8_t*>(frame.data()), 320);
    ASSERT_TRUE(audio.PlayFromJitterBuffer(jb));
    uint32_t offset = 0;
    for (int i = 0; i < 30; ++i) {
        // The loop runs through in an instant, so the platform's clock is moved on by the 20 ms of
        // a frame before each tick; the jitter buffer releases its frames by that clock.
        offset += 20;
        qzplat::tick_set_offset(offset);
        dsp.Tick();
    }
    // The offset is global and would shift the clock for the tests that follow.
    qzplat::tick_set_offset(0);
    // 30 ticks cover 600 ms, at most 30 of the 40 frames at the real rate. The bound of 22 leaves
    // room for the buffer's start-up delay and for frames sent in groups of five.
    EXPECT_GE(dsp.call.frames, 22);
    EXPECT_TRUE(audio.StopPlay());
    QZ_JB_Destroy(jb);
}

TEST_F(SIPAudio, RingBufferPlayAndRecord) {
    QZ_RTMB_Ptr in(QZ_RTMB_Create(true));
    QZ_RTMB_Ptr out(QZ_RTMB_Create(true));
    const std::string frames = Samples(480, 55);
    QZ_RTMB_Write(in.get(), frames.data(), static_cast<int32_t>(frames.size()));
    EXPECT_FALSE(audio.PlayFromRingBuffer(nullptr));
    ASSERT_TRUE(audio.PlayFromRingBuffer(in.get()));
    ASSERT_TRUE(audio.RecordToRingBuffer(out.get()));
    const int16_t received[160] = {9};
    dsp.Tick(5, received);
    // The 480 samples make three frames; the two ticks after them send nothing, while the record
    // takes a frame on all five.
    EXPECT_EQ(dsp.call.frames, 3);
    EXPECT_EQ(QZ_RTMB_GetDataLen(out.get()), 5 * 320);
    EXPECT_TRUE(audio.StopRecord());
    // An empty ring does not end the play, as more may be written, so it still has to be stopped
    // and reports reason 5. Both stops come before the rings are freed at the end of the test.
    EXPECT_TRUE(audio.StopPlay());
    EXPECT_EQ(events.lines.back(), "AudioPlayDone 0|3|5|");
}

}  // namespace
