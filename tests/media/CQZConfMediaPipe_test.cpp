// The conference pipe without its room thread: who hears whom (the mix of
// everybody else, listen-only members, group masks, a file played into the
// room), the voice gate, the per-member buffer cap and a frame-size change.
// Members are channel DSPs; they speak through their input pipes and hear
// through their output pipes, as the routes connect them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "media/conference/CQZConfMediaPipe.h"
#include "media/dsp/CQZDSP.h"
#include "support/log_capture.h"

namespace {

using QZAPI::CQZConfMediaPipe;
using QZAPI::CQZDSP;

// In bytes: 160 samples of 16 bits, which is 20 ms at the 8000 samples per second that Voice()
// uses.
constexpr int32_t kFrame = 320;

// A speech-like frame: two changing tones, loud enough for the voice gate.
std::vector<uint8_t> Voice(int member, int n, int bytes = kFrame, double level = 6000) {
    std::vector<uint8_t> frame(static_cast<size_t>(bytes));
    for (int i = 0; i < bytes / 2; ++i) {
        // Time runs on from frame to frame, so frame n starts n * (bytes / 2) samples in: frame 50
        // of 320 bytes starts at sample 8000, or 1 s.
        const double t = (n * (bytes / 2) + i) / 8000.0;
        // Members differ by 150 Hz so their voices can be told apart in a mix; the tone also steps
        // through five pitches as n grows. Member 1 at n = 52 gives 200 + 150 + 80 = 430 Hz.
        const double f = 200 + 150 * member + 40 * (n % 5);
        // The two sines peak below 1.5 * level, so 9000 by default. Three members together stay
        // below 27000 and never saturate, which the exact sums in the tests below depend on.
        const auto s = static_cast<int16_t>(level * (std::sin(2 * M_PI * f * t) + 0.5 * std::sin(2 * M_PI * 3.1 * f * t)));
        std::memcpy(&frame[2 * static_cast<size_t>(i)], &s, 2);
    }
    return frame;
}

// Needs an even byte count, because memcpy copies all the bytes into size / 2 samples.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), bytes.size());
    return s;
}

struct Member {
    Member() : dsp(std::make_unique<CQZDSP>(nullptr, QZAPI::QZ_DSP_CHANNEL)) {
        dsp->StartFrameTimer(20);  // its pipes take frames; nobody ticks it here
    }
    ~Member() { dsp->StopFrameTimer(); }
    // What the room wrote to this member since the last call.
    std::vector<uint8_t> Heard() {
        // Anything but a whole frame counts as nothing heard and gives an empty vector, which is
        // what ends the loop in Drain().
        std::vector<uint8_t> frame(kFrame);
        return dsp->GetOutputPipe()->Read(nullptr, nullptr, frame.data(), kFrame) == kFrame ? frame
                                                                                            : std::vector<uint8_t>();
    }
    std::unique_ptr<CQZDSP> dsp;
};

class ConferencePipe : public ::testing::Test {
  protected:
    // Members speak until the voice gate takes them for speech.
    void Warm(std::initializer_list<Member*> members) {
        // Write() returns 0 while the gate refuses a frame, so n counts refusals and 200 of them
        // (4 s of speech) is a failure. The frame that is accepted at last stays in the pipe,
        // hence the Drain() afterwards.
        for (Member* m : members) {
            int n = 0;
            while (pipe.Write(m->dsp->GetInputPipe(), 0, 0, Voice(Index(m), n).data(), kFrame) == 0 && n < 200) ++n;
            ASSERT_LT(n, 200) << "the voice gate never opened";
        }
        Drain();
    }
    int Index(Member* m) const { return m == &a ? 0 : m == &b ? 1 : m == &c ? 2 : 3; }
    void Drain() {
        std::vector<uint8_t> room(kFrame);
        // The room is read before the members, so that whatever this hands to their output pipes
        // is cleared by the second loop.
        while (pipe.Read(nullptr, nullptr, room.data(), kFrame) > 0) {
        }
        for (Member* m : {&a, &b, &c, &listener}) {
            while (!m->Heard().empty()) {
            }
        }
    }
    // Returns what Write() accepted, 0 when the gate is closed; call Warm() first.
    int32_t Speak(Member& m, int n) { return pipe.Write(m.dsp->GetInputPipe(), 0, 0, Voice(Index(&m), n).data(), kFrame); }

    Member a, b, c, listener;
    // Declared after the members so it is destroyed before them, while the DSPs whose pipes it was
    // given still exist.
    CQZConfMediaPipe pipe{nullptr};
};

TEST_F(ConferencePipe, EachMemberHearsTheOthersAndAListenerHearsAll) {
    for (Member* m : {&a, &b, &c, &listener}) pipe.AddSink(m->dsp->GetOutputPipe());
    Warm({&a, &b, &c});
    ASSERT_GT(Speak(a, 50), 0);
    ASSERT_GT(Speak(b, 50), 0);
    ASSERT_GT(Speak(c, 50), 0);
    std::vector<uint8_t> room(kFrame);
    ASSERT_EQ(pipe.Read(nullptr, nullptr, room.data(), kFrame), kFrame);
    const auto ha = Samples(a.Heard()), hb = Samples(b.Heard()), hc = Samples(c.Heard());
    const auto all = Samples(listener.Heard()), mix = Samples(room);
    ASSERT_EQ(ha.size(), kFrame / 2u);
    ASSERT_EQ(all, mix) << "the listener hears the whole room";
    // Each hears the sum less its own part: together twice the sum.
    for (size_t k = 0; k < mix.size(); ++k) ASSERT_EQ(ha[k] + hb[k] + hc[k], 2 * mix[k]) << k;
    // Guards the sum above, which would also hold if everyone had received plain silence.
    EXPECT_NE(ha, hb);
}

TEST_F(ConferencePipe, ASilentMemberAddsNothing) {
    for (Member* m : {&a, &b, &c}) pipe.AddSink(m->dsp->GetOutputPipe());
    Warm({&a, &b});
    const std::vector<uint8_t> silence(kFrame, 0);
    // C was never warmed up, and each silent frame is refused with 0, so it has no part in the mix
    // to be taken out again.
    for (int n = 0; n < 20; ++n) EXPECT_EQ(pipe.Write(c.dsp->GetInputPipe(), 0, 0, silence.data(), kFrame), 0);
    ASSERT_GT(Speak(a, 60), 0);
    ASSERT_GT(Speak(b, 60), 0);
    std::vector<uint8_t> room(kFrame);
    ASSERT_EQ(pipe.Read(nullptr, nullptr, room.data(), kFrame), kFrame);
    const auto ha = Samples(a.Heard()), hb = Samples(b.Heard()), hc = Samples(c.Heard());
    const auto mix = Samples(room);
    for (size_t k = 0; k < mix.size(); ++k) ASSERT_EQ(ha[k] + hb[k], mix[k]) << "A hears only B, B only A";
    EXPECT_EQ(hc, mix) << "the silent member hears both";
}

TEST_F(ConferencePipe, GroupMaskTwoIsHeardByListenerOneOnly) {
    for (Member* m : {&a, &b, &c, &listener}) pipe.AddSink(m->dsp->GetOutputPipe());
    Warm({&a, &b, &c});
    // Mask bits follow the order of the AddSink() calls: 2 is bit 1, the second sink, B.
    a.dsp->SetConferenceGroupMask(2);
    ASSERT_GT(Speak(a, 70), 0);
    ASSERT_GT(Speak(b, 70), 0);
    ASSERT_GT(Speak(c, 70), 0);
    std::vector<uint8_t> room(kFrame);
    ASSERT_EQ(pipe.Read(nullptr, nullptr, room.data(), kFrame), kFrame);
    const auto ha = Samples(a.Heard()), hb = Samples(b.Heard()), hc = Samples(c.Heard());
    const auto hl = Samples(listener.Heard()), mix = Samples(room);
    EXPECT_EQ(ha, hl) << "listeners 0 and 3 hear B and C, not A";
    // B gets A + C and C gets only B, which adds up to A + B + C. The room's own mix therefore
    // still contains A despite the mask.
    for (size_t k = 0; k < mix.size(); ++k) ASSERT_EQ(hb[k] + hc[k], mix[k]) << "B hears A and C, C hears B";
}

TEST_F(ConferencePipe, WhileTheRoomPlaysAFileMembersHearOnlyTheFile) {
    for (Member* m : {&a, &b}) pipe.AddSink(m->dsp->GetOutputPipe());
    Warm({&a, &b});
    Member room;  // the room's own audio application writes as its DSP
    pipe.SelectSource(room.dsp->GetInputPipe(), true);
    const std::vector<uint8_t> file = Voice(3, 1, kFrame, 1000);
    ASSERT_EQ(pipe.Write(room.dsp->GetInputPipe(), 0, 0, file.data(), kFrame), kFrame) << "no voice gate";
    // The result is not checked: whether or not the frame is taken, A's voice must not show up in
    // the output.
    Speak(a, 80);
    std::vector<uint8_t> out(kFrame);
    ASSERT_EQ(pipe.Read(nullptr, nullptr, out.data(), kFrame), kFrame);
    EXPECT_EQ(out, file);
    EXPECT_EQ(a.Heard(), file);
    EXPECT_EQ(b.Heard(), file);
}

TEST_F(ConferencePipe, AFastWriterLosesItsBacklogWithOneLine) {
    qztest::LogCapture log;
    Warm({&a});
    // Nobody reads during these writes, so the backlog grows until the cap drops it.
    for (int n = 0; n < 11; ++n) Speak(a, 100 + n);
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_ERROR, "in conference media pipe."), 1u);
    std::vector<uint8_t> room(kFrame);
    int frames = 0;
    while (pipe.Read(nullptr, nullptr, room.data(), kFrame) > 0) ++frames;
    // With one frame left at most, the drop has to come on one of the last two of the 11 writes.
    EXPECT_LE(frames, 1) << "the backlog went";
}

TEST_F(ConferencePipe, AFrameSizeChangeGetsANewGate) {
    Warm({&a});
    // 480 bytes are 240 samples, or 30 ms. Results are ignored because a new gate may refuse the
    // first frames; 30 are sent to let it open again.
    for (int n = 0; n < 30; ++n) pipe.Write(a.dsp->GetInputPipe(), 0, 0, Voice(0, n, 480).data(), 480);
    std::vector<uint8_t> room(480);
    EXPECT_EQ(pipe.Read(nullptr, nullptr, room.data(), 480), 480) << "30 ms frames still pass the gate";
}

TEST(ConferenceMix, MixForSaturatesAndHonoursExclusionAndMask) {
    std::vector<CQZConfMediaPipe::MixSlot> slots(3);
    const int16_t values[3] = {30000, 20000, -5000};
    for (int i = 0; i < 3; ++i) {
        slots[i].bytes = 4;
        slots[i].frame[0] = values[i];
        // The second sample mirrors the first, so each case checks both the upper and the lower
        // limit.
        slots[i].frame[1] = static_cast<int16_t>(-values[i]);
    }
    slots[2].mask = 1;  // heard by listener 0 only
    struct Case {
        int excluded, bit;
        int16_t first, second;
    };
    // Excluded -1 leaves nobody out and bit -1 ignores masks. The first case sums to 45000 and is
    // clamped to 32767; clamping after each addition would give 32767 - 5000 = 27767 instead. In
    // {1, 0} slot 2 is audible: 30000 - 5000 = 25000. In {1, 1} its mask hides it, leaving 30000.
    const Case cases[] = {{-1, -1, 32767, -32768}, {0, -1, 15000, -15000}, {-1, 1, 32767, -32768},
                          {1, 0, 25000, -25000},   {1, 1, 30000, -30000}};
    for (const Case& c : cases) {
        int16_t out[2];
        CQZConfMediaPipe::MixFor(slots.data(), 3, reinterpret_cast<uint8_t*>(out), 4, c.excluded, c.bit);
        EXPECT_EQ(out[0], c.first) << c.excluded << "/" << c.bit;
        EXPECT_EQ(out[1], c.second) << c.excluded << "/" << c.bit;
    }
}

}  // namespace
