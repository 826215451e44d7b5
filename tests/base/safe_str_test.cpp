// Bounded text functions: exact results at the buffer limits, in-place
// trims and the predicates on empty and null texts.

#include "base/safe_str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace QZAPI;

// Checks the bounded text helpers on small local arrays, where one character more or less changes
// the result. Copying, joining and formatting are tried at the exact size of the buffer, the trims
// rewrite the array they are given, and the predicates are compared on empty, null and mixed
// texts. A last test samples the random fraction many times.
TEST(SafeStr, CopyKeepsSizeMinusOneCharacters) {
    char small[10];
    EXPECT_EQ(SafeStrCopy(small, sizeof small, "0123456789"), 9u);
    EXPECT_STREQ(small, "012345678");
    char exact[11];
    EXPECT_EQ(SafeStrCopy(exact, sizeof exact, "0123456789"), 10u);
    EXPECT_STREQ(exact, "0123456789");
    EXPECT_EQ(SafeStrCopy(exact, 0, "x"), 0u);
    EXPECT_EQ(SafeStrCopy(nullptr, 4, "x"), 0u);
    EXPECT_EQ(SafeStrCopy(exact, 4, nullptr), 0u);
}

TEST(SafeStr, CatAppendsWhatFits) {
    char text[8] = "abc";
    // Three characters and the terminator leave room for four more in 8 bytes, so "defg" is taken
    // and "hij" dropped.
    EXPECT_EQ(SafeStrCat(text, sizeof text, "defghij"), text);
    EXPECT_STREQ(text, "abcdefg");
    SafeStrCat(text, sizeof text, "x");  // full: unchanged
    EXPECT_STREQ(text, "abcdefg");
    EXPECT_EQ(SafeStrCat(text, 0, "x"), nullptr);
    EXPECT_EQ(SafeStrCat(nullptr, 8, "x"), nullptr);
}

TEST(SafeStr, FormatIsCutAndTerminated) {
    char text[6];
    // The result counts the characters stored, 5, and not the 9 of the full "12-abcdef" as
    // snprintf would.
    EXPECT_EQ(SafeFormat(text, sizeof text, "%d-%s", 12, "abcdef"), 5);
    EXPECT_STREQ(text, "12-ab");
    EXPECT_EQ(SafeFormat(text, sizeof text, "%s", "ok"), 2);
}

TEST(SafeStr, CopyUntilAndLeadingCount) {
    char out[16];
    EXPECT_EQ(CopyUntilChar("key=value", out, '=', false), 3u);
    EXPECT_STREQ(out, "key");
    EXPECT_EQ(CopyUntilChar("key=value", out, '=', true), 4u);
    EXPECT_STREQ(out, "key=");
    // Without an output buffer the characters are only counted, and with no '=' in the text the
    // count runs to its end.
    EXPECT_EQ(CopyUntilChar("novalue", nullptr, '=', true), 7u);
    char digits[] = "000123";
    // Source and output are the same array: the three zeros stay and a terminator replaces the
    // '1'.
    EXPECT_EQ(CountLeadingChar(digits, digits, '0'), 3u);
    EXPECT_STREQ(digits, "000");
}

TEST(SafeStr, TrimsWorkInPlace) {
    char a[] = "value;;;";
    TrimRightChar(a, ';');
    EXPECT_STREQ(a, "value");
    char b[] = " \t key = v \r\n";
    EXPECT_STREQ(TrimChars(b, " \t\r\n"), "key = v");
    char c[] = "   a   b c   ";
    CollapseSpaces(c);
    EXPECT_STREQ(c, "a b c");
    char d[] = "\ta  b";
    CollapseSpaces(d);  // tabs are not blanks
    EXPECT_STREQ(d, "\ta b");
    char e[] = "abc";
    ReverseStringInPlace(e);
    EXPECT_STREQ(e, "cba");
}

TEST(SafeStr, Predicates) {
    // The two predicates differ on empty text: it passes as a digit string but not as a number.
    EXPECT_TRUE(IsDigitString(""));
    EXPECT_TRUE(IsDigitString("0123"));
    EXPECT_FALSE(IsDigitString("12a"));
    EXPECT_FALSE(IsNumberString(""));
    EXPECT_FALSE(IsNumberString(nullptr));
    EXPECT_TRUE(IsNumberString("5060"));
    EXPECT_EQ(CommonPrefixLength("sip:100@a", "sip:101@a"), 6u);
    EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
}

}  // namespace

namespace {

TEST(SafeStr, RandomFractionStaysBetweenZeroAndOne) {
    // The starting values are reversed so that the first sample replaces both.
    double low = 1, high = 0;
    for (int i = 0; i < 100000; ++i) {
        const double f = QZAPI::RandomFraction();
        ASSERT_GE(f, 0.0);
        ASSERT_LE(f, 1.0);
        low = std::min(low, f);
        high = std::max(high, f);
    }
    EXPECT_LT(low, 0.01);
    EXPECT_GT(high, 0.99);
}

}  // namespace
