// Tone detection: a tone held for its duration is reported once per full
// duration and a weaker frame restarts the count; the fax control's status
// hook and file list. The level measure itself belongs to the media engine.
#include "telephony/CQZToneControl.h"

#include <gtest/gtest.h>

#include <vector>

#include "telephony/CQZChannel.h"
#include "telephony/CQZFaxControl.h"
#include "tests/telephony/control_line_writer.h"

using namespace QZAPI;

namespace {

// A tone control whose measured level the test sets per frame.
class ScriptedTone : public CQZToneControl {
public:
    float level = 0.0f;

protected:
    float ToneLevel(const int16_t*, int32_t, float, int32_t) override { return level; }
};

}  // namespace

TEST(ToneControl, ToneHeldForItsDurationIsReportedEachTime) {
    qztest::ControlLineWriter writer;
    CQZChannel channel;
    channel.SetGlobalNumber(7);
    ScriptedTone tone;
    tone.SetOwnerChannel(&channel);
    ASSERT_TRUE(tone.AddTone(1000.0f, 500));
    std::vector<int16_t> frame(160);
    auto frames = [&](int n, float level) {
        tone.level = level;
        for (int i = 0; i < n; ++i) tone.DetectTones(frame.data(), 160, 8000, 20);
    };
    frames(24, 0.6f);
    EXPECT_TRUE(writer.lines.empty());
    frames(1, -0.7f);  // the level's sign does not matter
    EXPECT_EQ(writer.lines, std::vector<std::string>{"ToneDetected 7|1000"});
    frames(10, 0.9f);
    frames(1, 0.59f);  // one weaker frame restarts the count
    frames(24, 0.9f);
    EXPECT_EQ(writer.lines.size(), 1u);
    frames(1, 0.9f);
    EXPECT_EQ(writer.lines.size(), 2u);
    tone.ClearTones();
    EXPECT_EQ(tone.GetToneCount(), 0);
}

TEST(FaxControl, StatusAndFiles) {
    struct Counting : CQZFaxControl {
        void OnStatusChanged() override { ++changes; }
        int changes = 0;
    } fax;
    EXPECT_EQ(fax.GetStatus(), 0);
    fax.SetStatus(1);
    fax.SetStatus(1);
    EXPECT_EQ(fax.changes, 1);
    EXPECT_EQ(fax.AddFaxFile("a.tif"), 0);
    fax.AddFaxFile("b.tif");
    EXPECT_EQ(fax.GetFaxFiles().size(), 2u);
    fax.ClearFaxFiles();
    EXPECT_TRUE(fax.GetFaxFiles().empty());
    EXPECT_EQ(fax.SendFax("f", "h", "t"), QZAPI::CQZFaxControl::kNoFax);
}
