#pragma once
// Hides secrets in command text before it is logged.

#include <string>
#include <string_view>

namespace QZAPI {

// A copy of the text in which the value of every AuthPassword field (the key
// matched ignoring case) reads "********", whatever its length. The value runs
// from the blanks after the key to the next "|", CR, LF or the end. Mask a
// line before it is placed inside other log text.
std::string MaskSecrets(std::string_view text);

}  // namespace QZAPI
