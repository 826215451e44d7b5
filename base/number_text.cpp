/*
 * Turns decimal text into numbers in two styles. The prefix readers stop at the first character
 * that does not belong and bring values too large for their type to the end of its range; the
 * whole-text readers answer nothing unless the number fills the text. Both styles first take white
 * space and the sign off with SkipToDigits, because std::from_chars accepts neither leading space
 * nor "+", and put the sign back at the end. No state is shared, so calls on different threads do
 * not affect each other.
 */
#include "base/number_text.h"

#include <charconv>
#include <limits>

namespace QZAPI {
namespace {

// A fixed list, since isspace follows the locale and is undefined for negative char values.
bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading white space and an optional sign; returns the text after them.
std::string_view SkipToDigits(std::string_view text, bool& negative) {
    size_t i = 0;
    while (i < text.size() && IsWhite(text[i]))
        ++i;
    negative = false;
    // Takes one sign only: "  -42x" leaves "42x" with negative set, while "--5" leaves "-5" for
    // the caller to judge.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return text.substr(i);
}

// The magnitude of the leading digits, saturated at 2^63 - 1.
int64_t LeadingMagnitude(std::string_view digits) {
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)ptr;
    // from_chars leaves value unchanged when the number is too large, so the limit is supplied
    // here.
    if (ec == std::errc::result_out_of_range)
        return std::numeric_limits<int64_t>::max();
    if (ec != std::errc())
        return 0;
    return value;
}

int64_t ParseSaturated64(std::string_view text) {
    bool negative = false;
    std::string_view digits = SkipToDigits(text, negative);
    // from_chars would accept a second "-" itself; this test makes "--5" read as 0.
    if (digits.empty() || digits[0] < '0' || digits[0] > '9')
        return 0;
    const int64_t magnitude = LeadingMagnitude(digits);
    // The magnitude is at most 2^63 - 1, so negating it cannot overflow.
    return negative ? -magnitude : magnitude;
}

}  // namespace

int32_t ParseInt32Prefix(std::string_view text) {
    // Read in 64 bits first, so the clamp sees the real value: "3000000000" becomes 2147483647 and
    // "-3000000000" becomes -2147483648.
    const int64_t value = ParseSaturated64(text);
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

uint32_t ParseUInt32Prefix(std::string_view text) {
    // "-1" reads as 0 and "5000000000" as 4294967295.
    const int64_t value = ParseSaturated64(text);
    if (value < 0)
        return 0;
    if (value > std::numeric_limits<uint32_t>::max())
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

float ParseFloatPrefix(std::string_view text) {
    bool negative = false;
    std::string_view rest = SkipToDigits(text, negative);
    double value = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    (void)ptr;
    if (ec != std::errc())
        return 0;
    // Converting a double beyond the float range is undefined, so "1e39" is made infinity before
    // the cast.
    if (value > std::numeric_limits<float>::max())
        value = std::numeric_limits<float>::infinity();
    const float result = static_cast<float>(value);
    return negative ? -result : result;
}

namespace {

// The text between leading and trailing white space, its sign read off.
std::string_view TrimmedDigits(std::string_view text, bool& negative) {
    std::string_view digits = SkipToDigits(text, negative);
    // Only the end is trimmed; a space inside, as in "1 2", stays and makes the whole-text readers
    // refuse the text.
    while (!digits.empty() && IsWhite(digits.back()))
        digits.remove_suffix(1);
    return digits;
}

}  // namespace

std::optional<int64_t> ParseWholeInteger(std::string_view text) {
    bool negative = false;
    const std::string_view digits = TrimmedDigits(text, negative);
    // Unsigned, because the magnitude of the smallest int64_t, 2^63, does not fit the signed type.
    uint64_t magnitude = 0;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, magnitude);
    // With "12a" the read stops at the "a", so ptr falls short of end and the text is refused.
    if (digits.empty() || digits[0] < '0' || digits[0] > '9' || ec != std::errc() || ptr != end)
        return std::nullopt;
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The negative side reaches one further: "-9223372036854775808" is accepted, the same digits
    // without the sign are not.
    if (magnitude > limit + (negative ? 1 : 0))
        return std::nullopt;
    // 2^63 cannot be negated as an int64_t, so the minimum is answered directly.
    if (negative)
        return magnitude == limit + 1 ? std::numeric_limits<int64_t>::min()
                                      : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

std::optional<double> ParseWholeNumber(std::string_view text) {
    bool negative = false;
    const std::string_view digits = TrimmedDigits(text, negative);
    double value = 0;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value, std::chars_format::general);
    // from_chars also reads "inf", "nan" and a second "-"; the test of the first character refuses
    // them. ".5" and "1e3" pass.
    if (digits.empty() || ec != std::errc() || ptr != end || (digits[0] != '.' && (digits[0] < '0' || digits[0] > '9')))
        return std::nullopt;
    return negative ? -value : value;
}

}  // namespace QZAPI
