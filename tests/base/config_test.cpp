// The global settings functions: defaults, the store behind them, and an
// exchanged or missing entry table.

#include "base/config.h"

#include <gtest/gtest.h>

#include "base/CConfigFileThread.h"
#include "base/config_checks.h"
#include "support/scratch_dir.h"

namespace {

using namespace QZAPI;

// Exercises the free settings functions, which reach a process-wide store through an exchangeable
// table. Values set here outlive the test that set them, so tests in one run share state, and the
// test that removes the table must put it back.
TEST(Config, GettersFallBackToTheCallersDefault) {
    EXPECT_EQ(GetConfigString("config_test.absent", "dflt"), "dflt");
    // A null default is allowed and comes back as empty text.
    EXPECT_EQ(GetConfigString("config_test.absent", nullptr), "");
    EXPECT_EQ(GetConfigInt("config_test.absent", 42), 42);
    EXPECT_EQ(GetConfigLong("config_test.absent", -42), -42);
    EXPECT_FALSE(HasConfigKey("config_test.absent"));
    SetConfigString("config_test.word", "abc");
    EXPECT_TRUE(HasConfigKey("config_test.word"));
    // A value that is no number gives the default, not 0.
    EXPECT_EQ(GetConfigInt("config_test.word", 42), 42);
    EXPECT_EQ(GetConfigString("config_test.word", "dflt"), "abc");
}

TEST(Config, LoadFileFillsTheGlobalStore) {
    qztest::ScratchDir dir;
    const std::string path = dir.File("QZAPISrv.ini");
    ASSERT_TRUE(qztest::WriteFileBytes(path, "qzsrv.net.port=9330\nqzsrv.log.level=2\n"));
    EXPECT_TRUE(ConfigLoadFile(path.c_str()));
    // The default differs from the value in the file, so a silent fallback would fail here.
    EXPECT_EQ(GetConfigInt("qzsrv.net.port", 9220), 9330);
    EXPECT_EQ(GetConfigLong("qzsrv.log.level", 1), 2);
    EXPECT_EQ(GetConfigStore().GetLoadedPath(), path);
    EXPECT_FALSE(ConfigLoadFile(dir.File("missing.ini").c_str()));
}

TEST(Config, WithoutATableEveryGetterAnswersItsDefault) {
    SetConfigString("config_test.present", "1");
    // The call hands back the table it replaces, which is needed to restore it below.
    const qz_cfg_provider* previous = SetConfigProvider(nullptr);
    EXPECT_EQ(GetConfigString("config_test.present", "d"), "d");
    EXPECT_EQ(GetConfigInt("config_test.present", 5), 5);
    EXPECT_FALSE(HasConfigKey("config_test.present"));
    SetConfigString("config_test.other", "x");  // nothing happens
    // Restored before the next check: without a table HasConfigKey answers false anyway, which
    // would prove nothing about the ignored write.
    SetConfigProvider(previous);
    EXPECT_FALSE(HasConfigKey("config_test.other"));
    EXPECT_EQ(GetConfigInt("config_test.present", 5), 1);
}

TEST(Config, EveryNumericSettingIsFoundByItsKey) {
    for (const NumericSetting& setting : NumericSettings()) {
        // A '#' in a key stands for a number, so it is filled with 12 to get a key as a caller
        // would write it.
        std::string key = setting.key;
        if (const size_t mark = key.find('#'); mark != std::string::npos)
            key.replace(mark, 1, "12");
        // Compares addresses, so the lookup must return this very entry, not an equal copy or an
        // earlier entry that also matches.
        EXPECT_EQ(FindNumericSetting(key.c_str()), &setting) << key;
    }
    // The place of the number needs digits and nothing else: none, "1x" and the bare mark all
    // fail, as do keys that are too long or too short.
    for (const char* other : {"qzsrv.sip.reg.expire", "qzsrv.sip.reg1x.expire",
                              "qzsrv.sip.reg#.expire", "qzsrv.sip.dtmf.method.x", "qzsrv.sip.dtmf",
                              "", "config_test.absent"}) {
        EXPECT_EQ(FindNumericSetting(other), nullptr) << other;
    }
    EXPECT_EQ(FindNumericSetting(nullptr), nullptr);
    // The range of the setting found holds for the getters.
    SetConfigString("qzsrv.sip.dtmf.method", "7");
    // The stored 7 is refused and the caller's default returned, while the 2 stored next is
    // accepted.
    EXPECT_EQ(GetConfigInt("qzsrv.sip.dtmf.method", 3), 3);
    SetConfigString("qzsrv.sip.dtmf.method", "2");
    EXPECT_EQ(GetConfigInt("qzsrv.sip.dtmf.method", 3), 2);
    // A blank counts as no number, so the default comes back.
    SetConfigString("qzsrv.sip.dtmf.method", " ");
    EXPECT_EQ(GetConfigInt("qzsrv.sip.dtmf.method", 3), 3);
}

}  // namespace
