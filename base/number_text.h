#pragma once
// Locale-free conversions of decimal text, shared by the text class, the
// configuration store and the command-line fields.

#include <cstdint>
#include <optional>
#include <string_view>

namespace QZAPI {

// Reads a decimal integer the way the C atoi family does (leading white space
// skipped, an optional sign, then digits up to the first other character) but
// never overflows: the result saturates to the 32-bit range. Text without
// digits reads as 0.
int32_t ParseInt32Prefix(std::string_view text);

// The same read saturated to the unsigned 32-bit range; a negative number
// reads as 0.
uint32_t ParseUInt32Prefix(std::string_view text);

// Reads a floating-point number at the start of the text (an optional sign,
// digits, a point, an exponent), independent of the locale; 0 when nothing
// converts.
float ParseFloatPrefix(std::string_view text);

// The whole text as a decimal integer (white space around it allowed, an
// optional sign); nothing when anything else stands in it or the value does
// not fit 64 bits. For values that must be numbers, unlike the atoi reads.
std::optional<int64_t> ParseWholeInteger(std::string_view text);

// The same for a decimal number with an optional fraction and exponent.
std::optional<double> ParseWholeNumber(std::string_view text);

}  // namespace QZAPI
