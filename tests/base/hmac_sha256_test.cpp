// HMAC-SHA256 against the vectors of RFC 4231, and the comparison.
#include "base/hmac_sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace QZAPI {
namespace {

// Writes the high four bits of a byte before the low four, in lower case, as the expected texts
// are: byte 0x0b becomes "0b". The 32 bytes of a digest give 64 digits.
std::string Hex(const Sha256Digest& digest) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

TEST(HmacSha256, Rfc4231Vectors) {
    EXPECT_EQ(Hex(HmacSha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // A key longer than the block is hashed first (test case 6).
    EXPECT_EQ(Hex(HmacSha256(std::string(131, '\xaa'),
                             "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(HmacSha256, ConstantTimeEqualsComparesWholeTexts) {
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    // "ab" agrees with "abc" in both of its bytes, so the lengths must count too; a comparison
    // over the shorter text alone would call them equal.
    EXPECT_FALSE(ConstantTimeEquals("abc", "ab"));
    EXPECT_TRUE(ConstantTimeEquals("", ""));
}

} // namespace
} // namespace QZAPI
