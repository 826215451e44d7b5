// The string cipher: both forms round trip for every keystream choice,
// salted outputs differ, empty keys are the configured defaults, and
// malformed cipher texts are refused.
#include "base/string_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scoped_settings.h"

namespace QZAPI {
namespace {

// Exercises the string cipher through two helpers that turn its buffer-and-flag interface into
// plain strings. A refusal becomes "<refused>", which cannot be mistaken for cipher text because
// that holds only hexadecimal digits. The tests go from round trips to the exact keystream, then
// to salted output, default keys and the size and format limits. Both directions must be given the
// same keys and the same plain flag for the text to come back.
std::string Encipher(const std::string& text, const char* k1, const char* k2, bool plain) {
    char out[1200];
    if (!EncipherString(text.c_str(), k1, k2, out, sizeof out, plain)) return "<refused>";
    return out;
}

std::string Decipher(const std::string& cipher, const char* k1, const char* k2, bool plain) {
    char out[600];
    if (!DecipherString(cipher.c_str(), k1, k2, out, sizeof out, plain)) return "<refused>";
    return out;
}

TEST(StringCipher, BothFormsRoundTripForEveryLength) {
    qztest::ScopedSettings settings;
    // Lengths 1 to 7 reach the short rule below 4 as well as each remainder of the length modulo
    // 4.
    const std::vector<std::string> texts = {"a",      "ab",      "abc",        "abcd",
                                            "abcde",  "abcdef",  "abcdefg",    "1734567890",
                                            std::string(200, 'x')};
    for (const std::string& text : texts) {
        for (bool plain : {true, false}) {
            const std::string cipher = Encipher(text, "first key", "second", plain);
            // Each byte becomes two digits and the salted form adds 12 more: "abc" gives 6 digits
            // plain and 18 salted.
            EXPECT_EQ(cipher.size(), 2 * text.size() + (plain ? 0 : 12)) << text;
            EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos);
            EXPECT_EQ(Decipher(cipher, "first key", "second", plain), text) << text;
            EXPECT_NE(Decipher(cipher, "other", "keys", plain), text) << text;
        }
    }
}

TEST(StringCipher, KeystreamFollowsTheLengthRule) {
    qztest::ScopedSettings settings;
    // Keys reversed: "abcd" -> "dcba", "wxyz" -> "zyxw". A text of zero
    // bytes shows the keystream itself as its cipher.
    const auto stream = [](size_t n) {
        // The bytes are 1 and not 0, because Encipher passes a C string that would end at a zero
        // byte. The XOR with 1 below takes them out again: key 'x' is 0x78, the cipher shows "79",
        // and 0x79 ^ 1 is 'x'.
        const std::string zeros(n, '\x01');
        const std::string cipher = Encipher(zeros, "abcd", "wxyz", true);
        std::string keys;
        for (size_t i = 0; i < n; ++i) {
            keys += static_cast<char>(std::stoi(cipher.substr(2 * i, 2), nullptr, 16) ^ 1);
        }
        return keys;
    };
    EXPECT_EQ(stream(3), "xwb"); // n below 4: the halves "ba" and "xw"; n mod 4 = 3: K2 then K1
    // From length 4 on, n mod 4 picks the arrangement, 0 to 3 for the four lengths here. The
    // stream is cut to n characters, so length 6 takes all of "dcba" but only "zy".
    EXPECT_EQ(stream(4), "dzcy");     // alternating, K1 first
    EXPECT_EQ(stream(5), "zdycx");    // alternating, K2 first
    EXPECT_EQ(stream(6), "dcbazy");   // K1 then K2
    EXPECT_EQ(stream(7), "zyxwdcb");  // K2 then K1
}

TEST(StringCipher, SaltedOutputsDifferAndZeroBytesAreWrittenAsDigits) {
    qztest::ScopedSettings settings;
    const std::string first = Encipher("secret text", "k1", "k2", false);
    const std::string second = Encipher("secret text", "k1", "k2", false);
    EXPECT_NE(first, second);
    // The salt is not passed in, so the cipher text itself must carry what deciphering needs.
    EXPECT_EQ(Decipher(first, "k1", "k2", false), "secret text");
    EXPECT_EQ(Decipher(second, "k1", "k2", false), "secret text");
    // "1" against key "1" (reversed, same) gives a zero byte.
    const std::string zero = Encipher("11", "1", "1", true);
    // Writing digits keeps a zero byte from ending the cipher text early.
    EXPECT_EQ(zero, "0000");
    EXPECT_EQ(Decipher(zero, "1", "1", true), "11");
}

TEST(StringCipher, EmptyKeysAreTheConfiguredDefaults) {
    qztest::ScopedSettings settings;
    EXPECT_EQ(Encipher("hello", "", nullptr, true),
              Encipher("hello", kCipherDefaultKey1, kCipherDefaultKey2, true));
    // The changed setting takes effect on the next call and touches only the first key; the second
    // keeps its default.
    settings.Set("qzsrv.cipher.key1", "changed key 1");
    EXPECT_EQ(Encipher("hello", "", "", true),
              Encipher("hello", "changed key 1", kCipherDefaultKey2, true));
}

TEST(StringCipher, MalformedInputIsRefused) {
    qztest::ScopedSettings settings;
    char out[16];
    EXPECT_FALSE(EncipherString("", "a", "b", out, sizeof out, true));
    EXPECT_FALSE(EncipherString("12345678", "a", "b", out, 16, true)) << "needs 17";
    // Seven bytes make 14 digits, and the terminator fills the buffer of 15 exactly.
    EXPECT_TRUE(EncipherString("1234567", "a", "b", out, 15, true));
    EXPECT_FALSE(EncipherString("12", "a", "b", out, 16, false)) << "needs 17";
    struct Case {
        const char* name;
        std::string cipher;
        bool plain;
    };
    // Twelve digits are just the salted form's extra part and leave no text. The 512 digits are
    // even in number and valid, so only their count can cause the refusal.
    const Case cases[] = {
        {"odd", "ABC", true},
        {"empty", "", true},
        {"salted, 12 digits", "0102030405AB", false},
        {"salted, odd", std::string(15, 'A'), false},
        {"not hexadecimal", "GG", true},
        {"over 511 digits", std::string(512, 'A'), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decipher(c.cipher, "a", "b", c.plain), "<refused>") << c.name;
    }
    // 28 digits less 12 leave 8 bytes of text. Only acceptance is checked, not the text.
    EXPECT_NE(Decipher("0102030405060708090A0B0C0D0E", "a", "b", false), "<refused>");
    EXPECT_FALSE(DecipherString("41424344", "a", "b", out, 4, true)) << "4 bytes need 5";
}

} // namespace
} // namespace QZAPI
