// Decimal conversions: the atoi prefix rules, saturation instead of overflow.

#include "base/number_text.h"

#include <gtest/gtest.h>

namespace {

using namespace QZAPI;

// Blanks and one sign may lead, then digits are read up to the first other character: "12ab" gives
// 12 and "0x10" stops at the x with 0. Text without digits also gives 0, so the result cannot tell
// a bad value from a real zero. One past either limit stays at the limit.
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
    // A negative number becomes 0 instead of wrapping round to 4294967295.
    EXPECT_EQ(ParseUInt32Prefix("-1"), 0u);
    EXPECT_EQ(ParseUInt32Prefix("160x"), 160u);
}

TEST(NumberText, FloatPrefix) {
    EXPECT_FLOAT_EQ(ParseFloatPrefix("-1.5abc"), -1.5f);
    EXPECT_FLOAT_EQ(ParseFloatPrefix("+2e1"), 20.0f);
    EXPECT_FLOAT_EQ(ParseFloatPrefix("x"), 0.0f);
}

}  // namespace

namespace {

// Values that must be numbers: the whole text or nothing.
TEST(NumberText, WholeIntegerTakesOnlyANumber) {
    // Here an empty optional marks bad text, which keeps it apart from a real 0. White space
    // around the number is accepted, including the carriage return of a line ending, but not
    // inside it. A value one above INT64_MAX is refused, not saturated.
    struct Case {
        const char* text;
        std::optional<int64_t> want;
    };
    const Case cases[] = {
        {"42", 42},
        {" -7\r", -7},
        {"+15", 15},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"12ab", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QZAPI::ParseWholeInteger(c.text), c.want) << c.text;
    // Exact comparison works because 440 and -0.5 have exact binary forms.
    EXPECT_EQ(QZAPI::ParseWholeNumber("4.4e2"), 440.0);
    EXPECT_EQ(QZAPI::ParseWholeNumber("-.5"), -0.5);
    EXPECT_FALSE(QZAPI::ParseWholeNumber("4,4"));
    // The C library's strtod would accept "inf" and "nan", but neither counts as a number here.
    EXPECT_FALSE(QZAPI::ParseWholeNumber("inf"));
    EXPECT_FALSE(QZAPI::ParseWholeNumber("nan"));
}

}  // namespace
