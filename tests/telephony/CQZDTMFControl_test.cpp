// DTMF collection: terminating digit and MaxDigits, the single time-out,
// the 80-digit buffer, the order of key and done lines, and that a
// collection reports "DTMFDone" once and never after StopReceive.
#include "telephony/CQZDTMFControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/CTimerThread.h"
#include "telephony/CQZChannel.h"
#include "support/wait_until.h"
#include "tests/telephony/control_line_writer.h"

using namespace QZAPI;

namespace {

class Controls : public ::testing::Test {
protected:
    Controls() {
        channel.SetGlobalNumber(7);
        dtmf.SetOwnerChannel(&channel);
    }
    void Keys(const char* keys) {
        for (const char* k = keys; *k; ++k) {
            dtmf.OnKeyDown(*k, 100);
            dtmf.OnKeyUp(*k, 140);
        }
    }
    CTimerThread timers;  // the global timer thread, for the time-outs
    qztest::ControlLineWriter writer;
    CQZChannel channel;
    CQZDTMFControl dtmf;
};

}  // namespace

TEST_F(Controls, TerminatingDigitAndMaxDigits) {
    ASSERT_TRUE(dtmf.StartReceive(4, "#", 0));
    Keys("12#");
    EXPECT_EQ(writer.Done(), std::vector<std::string>{"DTMFDone 7|2|12#"});
    ASSERT_TRUE(dtmf.StartReceive(4, "#", 0));
    Keys("5678");
    EXPECT_EQ(writer.Done().back(), "DTMFDone 7|1|5678");
}

TEST_F(Controls, KeyUpComesBeforeDone) {
    dtmf.StartReceive(1, "", 0);
    Keys("9");
    const std::vector<std::string> expected = {"DTMFKeyDown 7|9", "DTMFKeyUp 7|9", "DTMFDone 7|1|9"};
    EXPECT_EQ(writer.lines, expected);
}

TEST_F(Controls, ReportsOnceAndNeverAfterStop) {
    dtmf.StartReceive(2, "#", 0);
    Keys("12");
    Keys("3#");  // still collecting digits, but the collection has ended
    EXPECT_EQ(writer.Done(), std::vector<std::string>{"DTMFDone 7|1|12"});
    EXPECT_STREQ(dtmf.GetDigits(), "123#");

    dtmf.StartReceive(0, "#", 0);
    ASSERT_TRUE(dtmf.StopReceive());
    Keys("#");
    dtmf.OnTimeout();  // a time-out already on its way
    EXPECT_EQ(writer.Done().size(), 1u);
}

TEST_F(Controls, NoLimitsNeverEndByThemselves) {
    dtmf.StartReceive(0, "", 0);
    Keys("123456789*");
    EXPECT_TRUE(writer.Done().empty());
    dtmf.OnTimeout();
    EXPECT_EQ(writer.Done(), std::vector<std::string>{"DTMFDone 7|0|123456789*"});
    dtmf.OnTimeout();
    EXPECT_EQ(writer.Done().size(), 1u);
}

TEST_F(Controls, TimeOutRunsFromTheStart) {
    using Clock = qztest::ControlLineWriter::Clock;
    using std::chrono::milliseconds;
    constexpr milliseconds kTimeOut(1000);
    const auto start = Clock::now();
    dtmf.StartReceive(0, "", static_cast<int32_t>(kTimeOut.count()));
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(milliseconds(100));
        Keys("1");
    }
    const auto last_key = Clock::now();
    ASSERT_TRUE(qztest::WaitUntil([&] { return writer.FirstDoneAt().has_value(); },
                                  std::chrono::seconds(10)));
    const Clock::time_point done = *writer.FirstDoneAt();
    EXPECT_EQ(writer.Done(), std::vector<std::string>{"DTMFDone 7|0|1111"});
    EXPECT_GE(done - start, kTimeOut - milliseconds(10));  // ticks are whole ms
    // Digits did not restart it: a restart would end a whole time-out after
    // the last key, this one ends about 600 ms after it.
    EXPECT_LT(done - last_key, kTimeOut - milliseconds(100));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(writer.Done().size(), 1u);
}

TEST_F(Controls, EightiethDigitClearsTheBuffer) {
    dtmf.StartReceive(0, "", 0);
    for (int i = 0; i < 79; ++i) dtmf.OnKeyDown('1', 0);
    EXPECT_EQ(dtmf.GetDigitCount(), 79);
    dtmf.OnKeyDown('2', 0);
    EXPECT_EQ(dtmf.GetDigitCount(), 0);
    EXPECT_STREQ(dtmf.GetDigits(), "");
    dtmf.OnKeyDown('3', 0);
    EXPECT_STREQ(dtmf.GetDigits(), "3");
}

TEST_F(Controls, KeyZeroNeverTerminates) {
    dtmf.StartReceive(0, "#", 0);
    dtmf.OnKeyUp(0, 0);
    EXPECT_TRUE(writer.Done().empty());
}

TEST(DTMFControl, WithoutOwnerWritesNothing) {
    CTimerThread timers;
    qztest::ControlLineWriter writer;
    CQZDTMFControl dtmf;
    dtmf.StartReceive(1, "", 0);
    dtmf.OnKeyDown('1', 0);
    dtmf.OnKeyUp('1', 0);
    EXPECT_TRUE(writer.lines.empty());
    EXPECT_EQ(dtmf.GetDigitCount(), 1);
}

