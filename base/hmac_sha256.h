#pragma once
// HMAC-SHA256 (RFC 2104) over libmd's SHA-256, for tokens the engine must be
// able to recognise as its own, and a comparison whose time does not depend
// on where two texts first differ.

#include <array>
#include <cstdint>
#include <string_view>

namespace QZAPI {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest HmacSha256(std::string_view key, std::string_view message);

// True when both texts are equal; for equal lengths the time taken does not
// tell how much of them matched.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

} // namespace QZAPI
