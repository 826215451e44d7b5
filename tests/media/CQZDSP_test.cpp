// DSPs: the order in which applications see frames and ticks, the frame
// tick's limits, application lists, the route table and where the frame
// timer's grid starts. The timing of the frame timer itself is the timer
// list's and is not checked here.
#include "media/dsp/CQZDSP.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/dsp/CQZDSPApp.h"
#include "platform/tick.h"

using namespace QZAPI;

namespace {

// An application that appends its name and the callback it received to a log. Several recorders
// share one log, which makes the order between them visible. With a null log it records nothing
// and serves as a plain application.
struct Recorder : CQZDSPApp {
    Recorder(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void OnInputFrame(uint16_t, uint32_t, const uint8_t*, int32_t bytes) override {
        Add(".in" + std::to_string(bytes));
    }
    void OnOutputFrame(uint16_t, uint32_t, const uint8_t*, int32_t bytes) override {
        Add(".out" + std::to_string(bytes));
    }
    void OnFrameTick(int32_t period, uint8_t*, int32_t bytes) override {
        Add(".tick" + std::to_string(period) + "/" + std::to_string(bytes));
    }
    void Add(const std::string& what) {
        if (log != nullptr) log->push_back(name + what);
    }
    std::string name;
    std::vector<std::string>* log;
};

// Hands the frame timer's event straight to the DSP, so a test decides when a tick happens and no
// real time has to pass.
void Tick(CQZDSP& dsp) {
    TQZEvent e;
    e.code = QZ_EVENT_DSP_FRAME_TIMER;
    dsp.OnTimerEvent(e);
}

std::vector<uint8_t> Frame(size_t bytes) { return std::vector<uint8_t>(bytes, 1); }

}  // namespace

TEST(CQZDSP, ApplicationsSeeFramesAndTicksInTheOrderAdded) {
    std::vector<std::string> log;
    CQZDSP dsp(nullptr, QZ_DSP_CHANNEL);
    // The DSP takes ownership of this application, unlike those given to AddApp, which remain
    // locals of the test. It is set before the others join and heads each group below.
    ASSERT_TRUE(dsp.SetOwnAudioApp(std::make_unique<Recorder>("audio", &log)));
    Recorder call("call", &log), audioctl("audioctl", &log), dtmf("dtmf", &log), tone("tone", &log);
    for (CQZDSPApp* app : {static_cast<CQZDSPApp*>(&call), static_cast<CQZDSPApp*>(&audioctl),
                           static_cast<CQZDSPApp*>(&dtmf), static_cast<CQZDSPApp*>(&tone)})
        ASSERT_TRUE(dsp.AddApp(app));
    // The pipes store nothing while the frame timer is stopped, so it has to run before the two
    // writes.
    ASSERT_TRUE(dsp.StartFrameTimer(20));
    const auto f = Frame(320);
    // One application writes the input and another the output, yet all five see both frames, the
    // writers included.
    ASSERT_EQ(call.WriteInput(0, 0, f.data(), 320), 320);
    ASSERT_EQ(dtmf.WriteOutput(0, 0, f.data(), 320), 320);
    Tick(dsp);
    // The order is by stage and then by application: input for all, output for all, and then the
    // tick for all. The tick's size is 20 ms x 16 bytes per ms = 320.
    const std::vector<std::string> expected = {
        "audio.in320",         "call.in320",          "audioctl.in320",      "dtmf.in320",
        "tone.in320",          "audio.out320",        "call.out320",         "audioctl.out320",
        "dtmf.out320",         "tone.out320",         "audio.tick20/320",    "call.tick20/320",
        "audioctl.tick20/320", "dtmf.tick20/320",     "tone.tick20/320",
    };
    EXPECT_EQ(log, expected);
    // The applications are declared after the DSP and so destroyed before it. They are taken out
    // first so that it keeps no pointer to a dead one.
    for (CQZDSPApp* app : {static_cast<CQZDSPApp*>(&call), static_cast<CQZDSPApp*>(&audioctl),
                           static_cast<CQZDSPApp*>(&dtmf), static_cast<CQZDSPApp*>(&tone)})
        EXPECT_TRUE(dsp.RemoveApp(app));
}

TEST(CQZDSP, TicksOnlyWithAPeriodBelow200) {
    std::vector<std::string> log;
    CQZDSP dsp(nullptr, QZ_DSP_CHANNEL);
    Recorder app("a", &log);
    dsp.AddApp(&app);
    Tick(dsp);  // stopped: period 0
    // The start itself is accepted with 250. The limit acts on the tick, which then reaches no
    // application.
    ASSERT_TRUE(dsp.StartFrameTimer(250));
    Tick(dsp);
    EXPECT_TRUE(log.empty());
    // A running timer may be started again with another period without a stop between. The log was
    // empty until now, so the one line expected is this tick's: 30 x 16 = 480 bytes.
    dsp.StartFrameTimer(30);
    Tick(dsp);
    EXPECT_EQ(log, std::vector<std::string>{"a.tick30/480"});
    dsp.StopFrameTimer();
    EXPECT_EQ(dsp.GetPeriod(), 0);
    dsp.RemoveApp(&app);
}

// Frame timers whose period is a whole number of 5 ms steps start on that
// grid, so a span's channels fall due together; the first frame comes at
// most one step early. Other periods start a whole period from now.
TEST(CQZDSP, FrameTimersStartOnTheFiveMillisecondGrid) {
    struct Case {
        int32_t period;
        bool onGrid;
    };
    for (const Case c : {Case{20, true}, Case{30, true}, Case{10, true}, Case{7, false}}) {
        CQZDSP dsp(nullptr, QZ_DSP_CHANNEL);
        // The clock is read on both sides of the start, since the moment used inside it is not
        // known. The lower bounds below count from before and the upper bound from after.
        const uint32_t before = qzplat::tick_now();
        ASSERT_TRUE(dsp.StartFrameTimer(c.period));
        const uint32_t after = qzplat::tick_now();
        const uint32_t due = dsp.GetFirstFrameDue();
        const uint32_t period = static_cast<uint32_t>(c.period);
        if (c.onGrid) {
            EXPECT_EQ(due % 5, 0u) << c.period;
            // Rounding down to the grid takes off at most 4 ms. With the clock at 1003 and a
            // period of 20, 1023 becomes 1020, which is 17 ms away and not below 16. The unsigned
            // difference also holds when the tick counter wraps.
            EXPECT_GE(due - before, period - 4) << c.period;
        } else {
            // 7 is not a multiple of 5, so nothing is rounded off and the whole period must pass.
            EXPECT_GE(due - before, period) << c.period;
        }
        EXPECT_LE(due - after, period) << c.period;
        dsp.StopFrameTimer();
    }
}

TEST(CQZDSP, AppListAddsOnceAndRemovesWithItsTimer) {
    CQZDSP dsp(nullptr, QZ_DSP_CHANNEL);
    Recorder app("a", nullptr);
    EXPECT_FALSE(dsp.AddApp(nullptr));
    EXPECT_FALSE(app.CreateTimer());  // no DSP yet
    EXPECT_TRUE(dsp.AddApp(&app));
    // A second add reports success but leaves one entry, as the count shows. That is why one
    // removal is enough and the second removal fails.
    EXPECT_TRUE(dsp.AddApp(&app));
    EXPECT_EQ(dsp.GetAppCount(), 1);
    EXPECT_EQ(app.GetDSP(), &dsp);
    EXPECT_TRUE(app.CreateTimer());
    // The timer is left running so that the removal has to deal with an application whose timer is
    // active.
    EXPECT_TRUE(app.StartTimer(100));
    EXPECT_TRUE(dsp.RemoveApp(&app));
    EXPECT_FALSE(dsp.RemoveApp(&app));
    EXPECT_EQ(app.GetDSP(), nullptr);
    // Without a DSP there is no pipe to write to, and the write returns 0 instead of failing hard.
    EXPECT_EQ(app.WriteOutput(0, 0, Frame(2).data(), 2), 0);
}

TEST(CQZDSP, StoppedPipesStoreNothing) {
    CQZDSP dsp(nullptr, QZ_DSP_CHANNEL);
    Recorder app("a", nullptr);
    dsp.AddApp(&app);
    const auto f = Frame(320);
    EXPECT_EQ(app.WriteOutput(0, 0, f.data(), 320), 0);  // frame timer stopped
    dsp.StartFrameTimer(20);
    // The same write that gave 0 now stores all 320 bytes, so the running timer is what makes the
    // difference.
    EXPECT_EQ(app.WriteOutput(0, 0, f.data(), 320), 320);
    dsp.RemoveApp(&app);
}

TEST(CQZDSP, RouteTable) {
    CQZDSP ch1(nullptr, QZ_DSP_CHANNEL), ch2(nullptr, QZ_DSP_CHANNEL);
    CQZDSP room(nullptr, QZ_DSP_SHARED), room2(nullptr, QZ_DSP_SHARED);
    // 5 is neither of the two kinds used here, so no route to it exists.
    CQZDSP odd(nullptr, 5);
    // The source's kind picks the pipe that is read and the target's kind the pipe that is fed. A
    // channel gives its input and takes on its output; a shared DSP gives its output and takes on
    // its input. The four connections below go through each pairing once.
    ASSERT_TRUE(ch1.HalfConnect(&ch2));
    EXPECT_TRUE(ch1.GetInputPipe()->HasSink(ch2.GetOutputPipe()));
    ASSERT_TRUE(room.HalfConnect(&room2));
    EXPECT_TRUE(room.GetOutputPipe()->HasSink(room2.GetInputPipe()));
    ASSERT_TRUE(ch1.HalfConnect(&room));
    EXPECT_TRUE(ch1.GetInputPipe()->HasSink(room.GetInputPipe()));
    ASSERT_TRUE(room.HalfConnect(&ch1));
    EXPECT_TRUE(room.GetOutputPipe()->HasSink(ch1.GetOutputPipe()));
    EXPECT_FALSE(ch1.HalfConnect(&odd));
    EXPECT_FALSE(ch1.HalfConnect(nullptr));

    ASSERT_TRUE(ch1.HalfDisconnect(&ch2));
    EXPECT_FALSE(ch1.GetInputPipe()->HasSink(ch2.GetOutputPipe()));
    ASSERT_TRUE(ch1.DuplexConnect(&ch2));
    ASSERT_TRUE(ch1.DuplexConnect(&ch2));  // twice: one sink each way
    EXPECT_TRUE(ch1.GetInputPipe()->HasSink(ch2.GetOutputPipe()));
    EXPECT_TRUE(ch2.GetInputPipe()->HasSink(ch1.GetOutputPipe()));
    // One disconnect undoes both connects, because the second had added no second sink.
    ASSERT_TRUE(ch1.DuplexDisconnect(&ch2));
    EXPECT_FALSE(ch2.GetInputPipe()->HasSink(ch1.GetOutputPipe()));
}

TEST(CQZDSP, RoutedAudioReachesTheOtherChannel) {
    CQZDSP ch1(nullptr, QZ_DSP_CHANNEL), ch2(nullptr, QZ_DSP_CHANNEL);
    // Both timers must run: the first channel has to store the received frame and the second the
    // forwarded one.
    ch1.StartFrameTimer(20);
    ch2.StartFrameTimer(20);
    Recorder in1("call1", nullptr);
    ch1.AddApp(&in1);
    ASSERT_TRUE(ch1.DuplexConnect(&ch2));
    const auto f = Frame(320);
    in1.WriteInput(0, 0, f.data(), 320);  // received on channel 1
    Tick(ch1);                             // channel 1's input pipe feeds channel 2's output
    uint8_t out[320];
    // The second channel is not ticked, so the frame is still waiting in its output pipe and can
    // be read directly.
    EXPECT_EQ(ch2.GetOutputPipe()->Read(nullptr, nullptr, out, 320), 320);
    ch1.RemoveApp(&in1);
}
