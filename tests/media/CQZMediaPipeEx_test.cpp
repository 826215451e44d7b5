// Media pipes: mixing of several sources with clipping, sources that hold
// less than a frame, the selected source, limits, stamping and sinks.
#include "media/dsp/CQZMediaPipeEx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/dsp/CQZDSPApp.h"

using namespace QZAPI;

namespace {

// An application with no behaviour of its own. Its address is the key by which a pipe tells one
// source from another.
struct Key : CQZDSPApp {};

// The samples are copied in the machine's own byte order, and SampleAt reads them back the same
// way.
std::vector<uint8_t> Frame(int16_t value, size_t samples = 160) {
    std::vector<int16_t> s(samples, value);
    std::vector<uint8_t> b(samples * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

// Copying the bytes avoids reading a 16-bit value through a byte pointer that may not be aligned
// for it.
int16_t SampleAt(const uint8_t* p, size_t i) {
    int16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}

int32_t Write(CQZMediaPipeEx& p, CQZDSPBaseObj* key, const std::vector<uint8_t>& f, size_t bytes = 0) {
    return p.Write(key, 0, 0, f.data(), static_cast<int32_t>(bytes ? bytes : f.size()));
}

}  // namespace

TEST(CQZMediaPipeEx, MixesThreeSourcesWithClipping) {
    struct Row {
        int16_t a, b, c;
        int16_t mixed;
    };
    // The sum is clipped once, after all sources are added. In the fourth row 60000 - 30000 gives
    // 30000; clipping after each addition would give 32767 - 30000 = 2767.
    const Row rows[] = {
        {1000, 2000, 3000, 6000},
        {30000, 30000, 0, 32767},
        {-30000, -30000, 0, -32768},
        {30000, 30000, -30000, 30000},  // one clip, at the end
        {-32768, -32768, -32768, -32768},
    };
    for (const Row& r : rows) {
        // A new pipe for each row keeps the sources of one row out of the next.
        CQZMediaPipeEx pipe(nullptr);
        Key a, b, c;
        Write(pipe, &a, Frame(r.a));
        Write(pipe, &b, Frame(r.b));
        Write(pipe, &c, Frame(r.c));
        uint8_t out[320];
        ASSERT_EQ(pipe.Read(nullptr, nullptr, out, 320), 320);
        EXPECT_EQ(SampleAt(out, 0), r.mixed);
        // The last sample is checked as well, so that mixing is known to cover the whole frame.
        EXPECT_EQ(SampleAt(out, 159), r.mixed);
    }
}

TEST(CQZMediaPipeEx, HalfFrameWaitsForALaterTick) {
    CQZMediaPipeEx pipe(nullptr);
    Key a, b, c;
    Write(pipe, &a, Frame(30000));
    Write(pipe, &b, Frame(10000));
    Write(pipe, &c, Frame(5, 80));  // half a frame
    uint8_t out[320];
    ASSERT_EQ(pipe.Read(nullptr, nullptr, out, 320), 320);
    EXPECT_EQ(SampleAt(out, 0), 32767);
    // The half frame stays; with its second half it makes the next frame.
    EXPECT_EQ(pipe.Read(nullptr, nullptr, out, 320), 0);
    // With this write the third source holds 160 + 160 = 320 bytes, one full frame.
    Write(pipe, &c, Frame(5, 80));
    ASSERT_EQ(pipe.Read(nullptr, nullptr, out, 320), 320);
    // The value is exactly 5 because the other two sources gave up their frames in the first read.
    EXPECT_EQ(SampleAt(out, 0), 5);
}

TEST(CQZMediaPipeEx, LimitsAndEmptyPipe) {
    CQZMediaPipeEx pipe(nullptr), sink(nullptr);
    ASSERT_TRUE(pipe.AddSink(&sink));
    // The buffer is larger than any read below, so the refusal comes from the pipe's own limit.
    uint8_t out[4096];
    EXPECT_EQ(pipe.Read(nullptr, nullptr, out, 320), 0);  // no sources
    Key a;
    // 1100 samples are 2200 bytes, more than either read asks for, so a 0 cannot be put down to
    // missing data.
    Write(pipe, &a, Frame(1, 1100));
    EXPECT_EQ(pipe.Read(nullptr, nullptr, out, 2050), 0);  // more than 2048 bytes
    // A refused read passes nothing on: the sink gains its first source when a read succeeds.
    EXPECT_EQ(sink.GetSourceCount(), 0);
    // The refused read consumed nothing. Had it taken 2050 bytes, 150 would be left and this read
    // would fail.
    EXPECT_EQ(pipe.Read(nullptr, nullptr, out, 2048), 2048);
    EXPECT_EQ(sink.GetSourceCount(), 1);
}

TEST(CQZMediaPipeEx, SelectedSourceDropsTheOthers) {
    CQZMediaPipeEx pipe(nullptr);
    Key app, routed;
    // The selection is made before the application has written anything, so the key need not be a
    // source of the pipe yet.
    pipe.SelectSource(&app, true);
    Write(pipe, &routed, Frame(7));
    Write(pipe, &app, Frame(100));
    uint8_t out[320];
    ASSERT_EQ(pipe.Read(nullptr, nullptr, out, 320), 320);
    EXPECT_EQ(SampleAt(out, 0), 100);
    // The routed frame was read and dropped, not queued.
    Write(pipe, &routed, Frame(7));
    EXPECT_EQ(pipe.Read(nullptr, nullptr, out, 320), 0);  // selected source has nothing
    pipe.SelectSource(&routed, false);                     // not the selected one: no change
    Write(pipe, &app, Frame(100));
    Write(pipe, &routed, Frame(7));
    ASSERT_EQ(pipe.Read(nullptr, nullptr, out, 320), 320);
    EXPECT_EQ(SampleAt(out, 0), 100);
    // With the selection lifted by the key that holds it, both sources are mixed again: 100 + 7 =
    // 107.
    pipe.SelectSource(&app, false);
    Write(pipe, &app, Frame(100));
    Write(pipe, &routed, Frame(7));
    ASSERT_EQ(pipe.Read(nullptr, nullptr, out, 320), 320);
    EXPECT_EQ(SampleAt(out, 0), 107);
}

TEST(CQZMediaPipeEx, StampsAndFeedsSinksOnce) {
    CQZMediaPipeEx pipe(nullptr), sink(nullptr);
    EXPECT_FALSE(pipe.AddSink(nullptr));
    EXPECT_FALSE(pipe.AddSink(&pipe));
    ASSERT_TRUE(pipe.AddSink(&sink));
    ASSERT_TRUE(pipe.AddSink(&sink));  // once
    Key a;
    uint8_t out[640];
    uint16_t seq = 0;
    uint32_t ts = 0;
    for (int i = 0; i < 3; ++i) {
        Write(pipe, &a, Frame(9, 320));  // 40 ms frames
        ASSERT_EQ(pipe.Read(&seq, &ts, out, 640), 640);
        // The sequence number is raised before it is returned, so it runs 1, 2, 3, while the
        // timestamp starts at 0 and runs 0, 160, 320.
        EXPECT_EQ(seq, 1 + i);
        EXPECT_EQ(ts, 160u * i);  // 160 per frame, whatever its length
    }
    // Three frames were passed on, but they share one source in the sink, since they come from the
    // same pipe.
    EXPECT_EQ(sink.GetSourceCount(), 1);
    ASSERT_EQ(sink.Read(nullptr, nullptr, out, 640), 640);
    // After a reset the numbering begins again, so the next frame carries sequence 1 and timestamp
    // 0, not 4 and 480.
    pipe.Reset();
    Write(pipe, &a, Frame(9, 320));
    ASSERT_EQ(pipe.Read(&seq, &ts, out, 640), 640);
    EXPECT_EQ(seq, 1);
    EXPECT_EQ(ts, 0u);
    EXPECT_TRUE(pipe.RemoveSink(&sink));
    EXPECT_FALSE(pipe.HasSink(&sink));
}

TEST(CQZMediaPipeEx, DestroyedSinkIsUnlinked) {
    CQZMediaPipeEx pipe(nullptr);
    {
        // The inner scope ends the sink's life before the pipe's, so the link must be removed from
        // the sink's side.
        CQZMediaPipeEx sink(nullptr);
        pipe.AddSink(&sink);
        EXPECT_TRUE(pipe.HasSink(&sink));
    }
    Key a;
    Write(pipe, &a, Frame(1));
    uint8_t out[320];
    EXPECT_EQ(pipe.Read(nullptr, nullptr, out, 320), 320);  // no write into the gone sink
}

TEST(CQZMediaPipeEx, AtMost128SourcesMix) {
    CQZMediaPipeEx pipe(nullptr);
    // The vector gets its full size at once. Growing it would move the keys and change the
    // addresses that identify them.
    std::vector<Key> keys(130);
    // Each source adds 1, so the mixed sample counts the sources taken: 128 of the 130.
    for (auto& k : keys) Write(pipe, &k, Frame(1));
    uint8_t out[320];
    ASSERT_EQ(pipe.Read(nullptr, nullptr, out, 320), 320);
    EXPECT_EQ(SampleAt(out, 0), 128);
}
