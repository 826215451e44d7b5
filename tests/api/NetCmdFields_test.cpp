// The command-line tokenizer: names, fields, defaults of both sides, the "--"
// empty value, repeated keys, blanks, numbers and concurrent use.

#include "api/NetCmdFields.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QZAPI;

// Loads the server defaults first and lets the parser write the line's fields over them, so a key
// missing from the line still reads as its default. The command name goes out through `name`
// unless that is null.
NetCmdFields ParseServer(const char* line, std::string* name = nullptr) {
    NetCmdFields f = NetCmdServerDefaults();
    std::string n = ParseNetCmdLine(line, f);
    if (name)
        *name = n;
    return f;
}

TEST(NetCmdFields, LineWithoutFieldsIsANameAlone) {
    std::string name;
    NetCmdFields f = ParseServer("GetStatus", &name);
    EXPECT_EQ(name, "GetStatus");
    EXPECT_EQ(f.GetInt("CH"), -1);
    EXPECT_EQ(f.Size(), NetCmdServerDefaults().Size());
}

TEST(NetCmdFields, NamesIgnoreCaseKeysDoNot) {
    std::string name;
    // A value runs up to the next bar or the end of the line, so the doubled and the trailing
    // blank in DESC must both survive.
    NetCmdFields f = ParseServer("hangup CH 2|code 480|DESC Temporarily  Unavailable ", &name);
    EXPECT_TRUE(NetCmdNameIs(name, "HangUp"));
    EXPECT_FALSE(NetCmdNameIs(name, "HangUpX"));
    EXPECT_EQ(f.GetInt("CH"), 2);
    EXPECT_EQ(f.GetInt("CODE"), 3);  // "code" is another key
    EXPECT_EQ(f.Get("code"), "480");
    EXPECT_EQ(f.Get("DESC"), "Temporarily  Unavailable ");
}

// Blanks before a value are dropped and those after it are kept. Exactly `--` means an empty
// value, so `---` is taken literally. The last of a repeated key counts: `CH 1|CH 4` gives 4. A
// carriage return stays in the value, as the tokenizer strips none.
TEST(NetCmdFields, ValueRules) {
    struct Case {
        const char* line;
        const char* key;
        const char* want;
    } cases[] = {
        {"Transfer CH 1|Callee --", "Callee", ""},
        {"Transfer CH 1|Callee", "Callee", ""},
        {"Transfer CH 1|Callee ", "Callee", ""},
        {"PlayAudio CH 1|File   x.wav |MaxDigit 1", "File", "x.wav "},
        {"Make CH 1|CH 4", "CH", "4"},
        {"PlayAudio CH 1|File x.wav\r", "File", "x.wav\r"},
        {"Make CH 1||  |Callee 100", "Callee", "100"},
        {"Make|Callee 100", "Callee", "100"},
        {"Make CH 1|Callee a b|Caller ---", "Caller", "---"},
        {"Make CH 1|Callee a b", "Callee", "a b"},
        {"X Key|Other 1", "Key", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseServer(c.line).Get(c.key), c.want) << c.line;
}

// Reading stops at the first character that is not part of the number, so `12abc` gives 12 and a
// lone minus gives 0. `CH` without a value gives 0 as well, not -1, because naming the key already
// replaces its default.
TEST(NetCmdFields, NumbersSaturateAndStopAtOtherCharacters) {
    struct Case {
        const char* line;
        int32_t want;
    } cases[] = {
        {"Make CH 99999999999", 2147483647}, {"Make CH -99999999999", -2147483647 - 1},
        {"Make CH -", 0},                    {"Make CH 12abc", 12},
        {"Make CH 3\r", 3},                  {"Make CH", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseServer(c.line).GetInt("CH"), c.want) << c.line;
    // This value would saturate at 2147483647 as a signed number; the unsigned getter must return
    // it whole.
    EXPECT_EQ(ParseServer("AddAudio CH 1|BeginByte 4294967295").GetUInt("BeginByte"), 4294967295u);
}

TEST(NetCmdFields, ServerDefaults) {
    const NetCmdFields d = NetCmdServerDefaults();
    for (const char* key : {"CH", "CH1", "CH2", "Begin", "End"})
        EXPECT_EQ(d.GetInt(key), -1) << key;
    for (const char* key : {"MaxDigit", "MaxTime", "Random"})
        EXPECT_EQ(d.GetInt(key), 0) << key;
    for (const char* key : {"CODE", "SAMPLE", "BIT"})
        EXPECT_EQ(d.GetInt(key), 3) << key;
    // Get answers an empty string for a missing key too, so Has is needed to tell an empty default
    // from none.
    EXPECT_TRUE(d.Has("AuthPassword"));
    EXPECT_EQ(d.Get("AuthPassword"), "");
    EXPECT_EQ(d.Get("NoSuchKey"), "");
}

TEST(NetCmdFields, ClientDefaults) {
    NetCmdFields f = NetCmdClientDefaults();
    EXPECT_EQ(ParseNetCmdLine("NotifySMS MsgWaiting yes|MsgAccount 100|VoiceMsg 1/2", f),
              "NotifySMS");
    EXPECT_EQ(f.GetInt("CH"), -1);
    EXPECT_EQ(f.GetInt("Begin"), -1);
    EXPECT_EQ(f.GetInt("Status"), 0);
    EXPECT_EQ(f.Get("MsgAccount"), "100");
    EXPECT_EQ(f.Get("CODE"), "");
}

TEST(NetCmdFields, ParsesOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Every thread counts failures in its own element, so no lock is needed; the counts are read
    // after the joins.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            const std::string line =
                "Make CH " + std::to_string(t) + "|Callee user" + std::to_string(t);
            for (int i = 0; i < 2000; ++i) {
                NetCmdFields f = NetCmdServerDefaults();
                if (ParseNetCmdLine(line, f) != "Make" || f.GetInt("CH") != t ||
                    f.Get("Callee") != "user" + std::to_string(t))
                    ++wrong[t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(wrong[t], 0);
}

}  // namespace
