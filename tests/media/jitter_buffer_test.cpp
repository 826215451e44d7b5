// The jitter buffer on a driven clock: due and late times, reordering, the
// flush on a far sequence, the sequence wrap, the adaptive wait, count of
// missing frames and overflow cut, refused puts, statistics, and the same
// run across the wrap of the 32-bit tick.
#include "media/jitter_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

using QZAPI::CQZJitterBuffer;

// Buffer with its default settings, plus room for one delivered frame. Put derives timestamp and
// payload from the sequence, so sequence 7 has timestamp 1120 and bytes of 7, and a delivered
// frame shows which put it came from.
struct Jb {
    CQZJitterBuffer jb;
    uint8_t out[320] = {};
    uint16_t seq = 0;
    uint32_t ts = 0;

    int Put(uint16_t s, uint32_t now, int bytes = 160) {
        // At least one byte is allocated, so data() is a real pointer even for a length of 0 and
        // the refusal must come from the length.
        std::vector<uint8_t> data(static_cast<size_t>(bytes > 0 ? bytes : 1), static_cast<uint8_t>(s));
        return jb.PutFrame(s, s * 160u, data.data(), bytes, now);
    }
    // The delivered sequence, or -1 for none.
    int Get(uint32_t now, bool force = false) {
        const int n = jb.GetFrame(&seq, &ts, out, sizeof out, force, now);
        // seq may still hold the value of an earlier get, so it counts only when bytes were
        // delivered. As an int, sequence 65535 stays distinct from -1.
        return n > 0 ? seq : -1;
    }
};

TEST(JitterBuffer, FirstFrameIsDueStartDelayAfterArrival) {
    Jb j;
    ASSERT_EQ(j.Put(7, 1000), 160);
    // Due time is arrival plus five periods of 20 ms: 1000 + 100 = 1100. One tick earlier gives
    // nothing.
    EXPECT_EQ(j.Get(1099), -1);
    EXPECT_EQ(j.Get(1100), 7);
    EXPECT_EQ(j.ts, 7u * 160);
    EXPECT_EQ(j.out[0], 7);
}

TEST(JitterBuffer, ForcedGetDeliversBeforeDue) {
    Jb j;
    j.Put(1, 1000);
    EXPECT_EQ(j.Get(1000, true), 1);
}

TEST(JitterBuffer, ReordersByPlayTime) {
    Jb j;
    j.Put(10, 1000);
    j.Put(12, 1040);
    // Play times follow the distance in sequence from frame 10, not the arrival: 10 is due at
    // 1100, 11 at 1120 and 12 at 1140, though 12 came in before 11.
    j.Put(11, 1050);
    EXPECT_EQ(j.Get(1100), 10);
    EXPECT_EQ(j.Get(1120), 11);
    EXPECT_EQ(j.Get(1140), 12);
    EXPECT_EQ(j.Get(1160), -1);
}

TEST(JitterBuffer, EarlierThanHeadBecomesHead) {
    Jb j;
    j.Put(20, 1000);
    j.Put(19, 1010);  // expected 20 ms before the head
    EXPECT_EQ(j.Get(1080), 19);
    EXPECT_EQ(j.Get(1100), 20);
}

TEST(JitterBuffer, FarSequenceFlushesAndRestartsTiming) {
    Jb j;
    j.Put(10, 1000);
    j.Put(11, 1020);
    // The jump from 11 to 500 starts a new timetable: 500 is due at 1030 + 100 = 1130. Measured
    // from frame 10 it would be due 490 periods, or 9800 ms, after 1100.
    j.Put(500, 1030);
    const QZAPI::QZ_JB_Statistics s = j.jb.GetStatistics();
    EXPECT_EQ(s.queueLength, 1u);
    EXPECT_EQ(s.delivered, 2u);  // the flushed frames count as delivered
    EXPECT_EQ(j.Get(1129), -1);
    EXPECT_EQ(j.Get(1130), 500);
}

TEST(JitterBuffer, SequenceWrapIsDistanceOne) {
    Jb j;
    j.Put(65535, 1000);
    // In 16-bit arithmetic 0 - 65535 is 1, so frame 0 is due one period after 65535, at 1120. A
    // plain integer difference would look like a far jump and flush the queue.
    j.Put(0, 1000);
    EXPECT_EQ(j.Get(1100), 65535);
    EXPECT_EQ(j.Get(1119), -1);
    EXPECT_EQ(j.Get(1120), 0);
}

TEST(JitterBuffer, LateFrameIsDroppedAndLogged) {
    qztest::LogCapture log;
    Jb j;
    j.Put(3, 1000);
    // The frame was due at 1100 and is 401 ms overdue here. The get that finds it drops it and
    // returns nothing.
    EXPECT_EQ(j.Get(1501), -1);
    EXPECT_EQ(j.jb.GetStatistics().discarded, 1u);
    EXPECT_EQ(log.Count(1, "A frame is discarded because it is too late! Seq:3, TimeStamp:480, Length:160"), 1u);
}

TEST(JitterBuffer, LongQueueDeliversEarly) {
    Jb j;
    // All frames arrive at tick 1000 and the first is due at 1100, so a get at 1000 can succeed
    // only because of the queue's length.
    for (uint16_t s = 0; s < 14; ++s) {
        j.Put(s, 1000);
    }
    EXPECT_EQ(j.Get(1000), -1);  // 14 queued: wait
    j.Put(14, 1000);
    EXPECT_EQ(j.Get(1000), 0);  // 15 queued: (5 + 25) / 2
}

TEST(JitterBuffer, RefusesEmptyAndOversizedFrames) {
    qztest::LogCapture log;
    Jb j;
    EXPECT_EQ(j.Put(1, 1000, 321), 0);
    EXPECT_EQ(j.Put(1, 1000, 0), 0);
    EXPECT_EQ(j.Put(1, 1000, 320), 320);
    EXPECT_EQ(log.Count(1, "Failed to put a frame(321 bytes) into a jitbuf which is limited on max 320 bytes!"),
              1u);
    // Refused puts return 0 and are left out of the count, so only the 320-byte frame, exactly at
    // the limit, is counted.
    EXPECT_EQ(j.jb.GetStatistics().put, 1u);
}

TEST(JitterBuffer, SmallBufferGetChangesNothing) {
    Jb j;
    j.Put(1, 1000);
    uint8_t small[319];
    // The queued frame has 160 bytes and would fit, but the caller's buffer is held against the
    // configured maximum of 320. The check comes before the get is counted or the frame taken,
    // even for a forced get.
    EXPECT_EQ(j.jb.GetFrame(&j.seq, &j.ts, small, sizeof small, true, 1100), -1);
    const QZAPI::QZ_JB_Statistics s = j.jb.GetStatistics();
    EXPECT_EQ(s.gets, 0u);
    EXPECT_EQ(s.queueLength, 1u);
}

TEST(JitterBuffer, AdaptiveWaitsForMissingFrameThenCountsIt) {
    Jb j;
    j.jb.Configure(5, 25, 320, 20, true);
    j.Put(65534, 1000);
    j.Put(0, 1000);  // 65535 is missing; expected at 1040
    EXPECT_EQ(j.Get(1100), 65534);
    // Due at 1140, but the wait lasts while now + 20 - 1040 < 490.
    EXPECT_EQ(j.Get(1140), -1);
    // At 1509 the sum is 1509 + 20 - 1040 = 489, still below 490. At 1510 it reaches 490, so frame
    // 0 is released and 65535 is counted as missing.
    EXPECT_EQ(j.Get(1509), -1);
    EXPECT_EQ(j.Get(1510), 0);
    EXPECT_EQ(j.jb.GetStatistics().missing, 1u);
}

TEST(JitterBuffer, AdaptiveOverflowCutsMaxDelayFrames) {
    Jb j;
    j.jb.Configure(5, 25, 320, 20, true);
    for (uint16_t s = 0; s < 26; ++s) {
        // The first 25 frames fill the queue. The put of sequence 25 at tick 1025 overflows it and
        // cuts the 25 older ones in one go, not just the oldest.
        j.Put(s, 1000 + s);
    }
    const QZAPI::QZ_JB_Statistics st = j.jb.GetStatistics();
    EXPECT_EQ(st.discarded, 25u);
    EXPECT_EQ(st.queueLength, 1u);
    // The survivor is re-timed to now - 6 periods: due one period ago.
    EXPECT_EQ(j.Get(1025), 25);
}

TEST(JitterBuffer, ConfigureLogsAndResetsStatistics) {
    qztest::LogCapture log;
    Jb j;
    j.Put(1, 1000);
    j.Put(2, 1020);
    j.Get(1100);
    // Frame 2 is due at 1120, so this get comes back empty. One delivery against two puts and two
    // gets gives the 50.00 in the log.
    j.Get(1100);
    j.jb.Configure(2, 10, 160, 30, false);
    EXPECT_EQ(log.Count(3, "JB Statistic: Delivered 50.00, Late  0.00, Missing  0.00, Delay  1.00"), 1u);
    const QZAPI::QZ_JB_Statistics s = j.jb.GetStatistics();
    EXPECT_EQ(s.put, 0u);
    EXPECT_EQ(s.queueLength, 0u);
    EXPECT_EQ(j.jb.GetMaxFrameBytes(), 160);
    EXPECT_EQ(j.jb.GetPeriod(), 30);
    // The new limit of 160 bytes applies at once: 161 is refused, although the default limit would
    // have taken it.
    EXPECT_EQ(j.Put(5, 2000, 161), 0);
    EXPECT_EQ(j.Put(5, 2000), 160);
    EXPECT_EQ(j.Get(2059), -1);  // 2 x 30 ms
    EXPECT_EQ(j.Get(2060), 5);
}

// One scenario of puts and gets at ticks from base; returns what each get gave.
std::vector<int> RunScenario(uint32_t base, bool adaptive) {
    Jb j;
    j.jb.Configure(5, 25, 320, 20, adaptive);
    std::vector<int> got;
    // Neighbours are swapped and 105 is left out, so the run covers reordering and a gap. In
    // adaptive mode the gap also brings in the wait for a missing frame.
    const uint16_t order[] = {100, 102, 101, 104, 103, 106, 108, 107, 110, 109};
    uint32_t t = base;
    for (uint16_t s : order) {
        j.Put(s, t);
        t += 20;
        got.push_back(j.Get(t));
    }
    // 40 more gets over 800 ms drain what the puts left queued, including any frame held back by
    // the adaptive wait.
    for (int i = 0; i < 40; ++i) {
        t += 20;
        got.push_back(j.Get(t));
    }
    j.Put(200, t);
    got.push_back(j.Get(t + 600));  // too late by then
    const QZAPI::QZ_JB_Statistics s = j.jb.GetStatistics();
    // The counters are added to the results, so two runs are equal only if their statistics agree
    // too.
    got.push_back(static_cast<int>(s.delivered));
    got.push_back(static_cast<int>(s.discarded));
    got.push_back(static_cast<int>(s.missing));
    return got;
}

TEST(JitterBuffer, BehavesTheSameAcrossTheTickWrap) {
    for (bool adaptive : {false, true}) {
        const std::vector<int> plain = RunScenario(0x1000, adaptive);
        // The base is 256 ms before the 32-bit wrap, which is crossed during the draining gets.
        EXPECT_EQ(RunScenario(0xFFFFFF00u, adaptive), plain) << adaptive;
        // Here the first get, at base + 20, passes 0x80000000, where a signed comparison of raw
        // ticks would change its answer.
        EXPECT_EQ(RunScenario(0x7FFFFFF0u, adaptive), plain) << adaptive;
    }
}

TEST(JitterBuffer, CFamilyIsNullSafeAndUsesTheClock) {
    EXPECT_EQ(QZAPI::QZ_JB_GetMaxFrameSize(nullptr), 0);
    EXPECT_EQ(QZAPI::QZ_JB_PutFrame(nullptr, 1, 1, nullptr, 10), 0);
    EXPECT_EQ(QZAPI::QZ_JB_GetFrame(nullptr, nullptr, nullptr, nullptr, 0, true), 0);
    QZAPI::QZ_JB_Configure(nullptr, 1, 2, 3, 4, true);
    QZAPI::QZ_JB_Destroy(nullptr);

    CQZJitterBuffer* jb = QZAPI::QZ_JB_Create();
    ASSERT_NE(jb, nullptr);
    EXPECT_EQ(QZAPI::QZ_JB_GetMaxFrameSize(jb), 320);
    QZAPI::QZ_JB_SetFramePeriod(jb, 30);
    EXPECT_EQ(QZAPI::QZ_JB_GetFramePeriod(jb), 30);
    const uint8_t data[10] = {1, 2, 3};
    EXPECT_EQ(QZAPI::QZ_JB_PutFrame(jb, 9, 90, data, sizeof data), 10);
    uint8_t out[320];
    uint16_t seq = 0;
    uint32_t ts = 0;
    // This call takes no tick, so the get is forced: the frame is delivered at once and the test
    // does not depend on real time.
    EXPECT_EQ(QZAPI::QZ_JB_GetFrame(jb, &seq, &ts, out, sizeof out, true), 10);
    EXPECT_EQ(seq, 9);
    EXPECT_EQ(ts, 90u);
    QZAPI::QZ_JB_PutFrame(jb, 10, 100, data, sizeof data);
    QZAPI::QZ_JB_Destroy(jb);  // with a frame still queued
}

}  // namespace
