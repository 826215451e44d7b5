#pragma once
// Locale-free conversions of decimal text, shared by the text class, the
// configuration store and the command-line fields.

#include <cstdint>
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

}  // namespace QZAPI
