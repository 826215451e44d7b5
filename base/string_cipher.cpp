/*
 * Turns a text into hexadecimal digits and back by XOR with a keystream. PreparedKey settles each
 * key, and Keystream mixes the two in a way that depends on the text's length. XOR undoes itself,
 * so DecipherString recovers the length from the digits, builds the same keystream and applies
 * XorWith again. Both directions therefore need the same keys, settings and plain flag. Results
 * are built in local strings and reach the output only after every check has passed.
 */
#include "base/string_cipher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/config.h"
#include "platform/random.h"

namespace QZAPI {

namespace {

constexpr size_t kMaxKeyLength = 254;
constexpr size_t kMaxCipherDigits = 511;
constexpr size_t kSaltDigits = 12;

// The key as it enters the keystream: the default for an empty one, at
// most 254 characters, reversed.
std::string PreparedKey(const char* key, const char* setting, const char* builtIn) {
    std::string text = key != nullptr ? std::string(key) : std::string();
    if (text.empty()) text = GetConfigString(setting, builtIn);
    if (text.empty()) text = builtIn; // a blank setting must not leave no key at all
    // Cut before reversing, so the first 254 characters of a long key count, not its last.
    if (text.size() > kMaxKeyLength) text.resize(kMaxKeyLength);
    std::reverse(text.begin(), text.end());
    return text;
}

// Interleaves the two; once the shorter ends, the rest of the longer follows: "abc" and "12345"
// give "a1b2c345".
std::string Alternate(std::string_view first, std::string_view second) {
    std::string out;
    out.reserve(first.size() + second.size());
    for (size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
        if (i < first.size()) out += first[i];
        if (i < second.size()) out += second[i];
    }
    return out;
}

// The keystream for a text of n bytes, chosen by n mod 4; short texts use
// each key from its middle on.
std::string Keystream(const char* key1, const char* key2, size_t n) {
    const std::string k1 = PreparedKey(key1, "qzsrv.cipher.key1", kCipherDefaultKey1);
    const std::string k2 = PreparedKey(key2, "qzsrv.cipher.key2", kCipherDefaultKey2);
    std::string_view a(k1);
    std::string_view b(k2);
    // The keys are already reversed, so "abcdef" arrives as "fedcba" and leaves "cba". A
    // one-character key loses nothing (1 / 2 is 0), so neither part becomes empty.
    if (n < 4) {
        a.remove_prefix(a.size() / 2);
        b.remove_prefix(b.size() / 2);
    }
    switch (n % 4) {
    case 0: return Alternate(a, b);
    case 1: return Alternate(b, a);
    case 2: return std::string(a) + std::string(b);
    default: return std::string(b) + std::string(a);
    }
}

// Repeats the keystream over longer texts. It must not be empty, or the modulo would divide by
// zero; the built-in keys in PreparedKey ensure that.
void XorWith(std::string& bytes, const std::string& keystream) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^
                                     static_cast<unsigned char>(keystream[i % keystream.size()]));
    }
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, unsigned char byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0f];
}

// Two salt bytes of 1 to 255 each.
void AppendSalt(std::string& out) {
    for (int i = 0; i < 2; ++i) {
        AppendHexByte(out, static_cast<unsigned char>(qzplat::random_next() % 255 + 1));
    }
}

int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

} // namespace

bool EncipherString(const char* text, const char* key1, const char* key2, char* output,
                    size_t outputSize, bool plain) {
    if (text == nullptr || *text == '\0' || output == nullptr) return false;
    std::string bytes(text);
    // Two digits a byte plus the terminator: 5 bytes need 11 characters plain and 23 salted.
    const size_t needed = 2 * bytes.size() + (plain ? 0 : kSaltDigits) + 1;
    if (outputSize < needed) return false;
    XorWith(bytes, Keystream(key1, key2, bytes.size()));
    std::string digits;
    digits.reserve(needed);
    if (plain) {
        for (char byte : bytes) AppendHexByte(digits, static_cast<unsigned char>(byte));
    } else {
        // The salted form splits the first byte: 4 salt digits, its high digit, 4 salt digits, its
        // low digit, the other bytes, 4 salt digits. DecipherString relies on these positions.
        const auto first = static_cast<unsigned char>(bytes[0]);
        AppendSalt(digits);
        digits += kHexDigits[first >> 4];
        AppendSalt(digits);
        digits += kHexDigits[first & 0x0f];
        for (size_t i = 1; i < bytes.size(); ++i) {
            AppendHexByte(digits, static_cast<unsigned char>(bytes[i]));
        }
        AppendSalt(digits);
    }
    std::memset(output, 0, outputSize);
    std::memcpy(output, digits.data(), digits.size());
    return true;
}

bool DecipherString(const char* cipherText, const char* key1, const char* key2, char* output,
                    size_t outputSize, bool plain) {
    if (cipherText == nullptr || output == nullptr) return false;
    const std::string_view given(cipherText);
    // A longer text would be read cut short and give a wrong text.
    if (given.size() > kMaxCipherDigits || given.size() % 2 != 0) return false;
    // With the even count required above, a salted text has at least 14 digits here, so the fixed
    // positions below exist.
    if (plain ? given.empty() : given.size() <= kSaltDigits) return false;
    std::string digits;
    if (plain) {
        digits = given;
    } else {
        // Index 4 is the first byte's high digit and index 9 its low one; the rest follows up to
        // the last 4 salt digits. With 14 digits the substr takes just one.
        digits += given[4];
        digits += given.substr(9, given.size() - 9 - 4);
    }
    const size_t n = digits.size() / 2;
    // Equality fails too, as the terminator needs a byte: 5 bytes need an output of 6.
    if (n >= outputSize) return false;
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        const int high = HexValue(digits[2 * i]);
        const int low = HexValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    XorWith(bytes, Keystream(key1, key2, n));
    // The input has been copied by now, so output may be the same buffer as cipherText. Other keys
    // are not detected: they also answer true, with different bytes.
    std::memset(output, 0, outputSize);
    std::memcpy(output, bytes.data(), n);
    return true;
}

} // namespace QZAPI
