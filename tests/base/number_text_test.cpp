// Decimal conversions: the atoi prefix rules, saturation instead of overflow.

#include "base/number_text.h"

#include <gtest/gtest.h>

namespace {

using namespace QZAPI;

TEST(NumberText, Int32PrefixRules) {
    struct Case {
        const char* text;
        int32_t want;
    } cases[] = {
        {"12ab", 12},
        {"0x10", 0},
        {"abc", 0},
        {"", 0},
        {"  -7", -7},
        {"+15", 15},
        {"-", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483649", -2147483647 - 1},
        {"99999999999999999999999", 2147483647},
        {"-99999999999999999999999", -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseInt32Prefix(c.text), c.want) << c.text;
}

TEST(NumberText, UnsignedSaturates) {
    EXPECT_EQ(ParseUInt32Prefix("4294967295"), 4294967295u);
    EXPECT_EQ(ParseUInt32Prefix("4294967296"), 4294967295u);
    EXPECT_EQ(ParseUInt32Prefix("-1"), 0u);
    EXPECT_EQ(ParseUInt32Prefix("160x"), 160u);
}

TEST(NumberText, FloatPrefix) {
    EXPECT_FLOAT_EQ(ParseFloatPrefix("-1.5abc"), -1.5f);
    EXPECT_FLOAT_EQ(ParseFloatPrefix("+2e1"), 20.0f);
    EXPECT_FLOAT_EQ(ParseFloatPrefix("x"), 0.0f);
}

}  // namespace
