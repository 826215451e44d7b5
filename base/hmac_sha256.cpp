/*
 * Builds a keyed SHA-256 digest in two passes: the message is hashed behind one padded form of the
 * key, and that hash is hashed again behind a second form. A separate comparison checks texts of
 * equal length without stopping at the first difference.
 */
#include "base/hmac_sha256.h"

// sha2.h needs the fixed-width types first.
#include <cstddef>
#include <sys/types.h>

#include <sha2.h>

namespace QZAPI {

namespace {

constexpr size_t kBlockSize = 64;

void Feed(SHA2_CTX& context, std::string_view bytes) {
    SHA256Update(&context, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

Sha256Digest HmacSha256(std::string_view key, std::string_view message) {
    std::array<uint8_t, kBlockSize> block{};
    // A key over 64 bytes is replaced by its 32-byte hash; one of exactly 64 is used as it is. The
    // zeroed block pads the rest.
    if (key.size() > kBlockSize) {
        SHA2_CTX context;
        SHA256Init(&context);
        Feed(context, key);
        SHA256Final(block.data(), &context);
    } else {
        for (size_t i = 0; i < key.size(); ++i) block[i] = static_cast<uint8_t>(key[i]);
    }
    std::array<uint8_t, kBlockSize> inner{};
    std::array<uint8_t, kBlockSize> outer{};
    for (size_t i = 0; i < kBlockSize; ++i) {
        // A key byte 0x4b becomes 0x7d here and 0x17 in the outer block.
        inner[i] = static_cast<uint8_t>(block[i] ^ 0x36);
        outer[i] = static_cast<uint8_t>(block[i] ^ 0x5c);
    }
    Sha256Digest innerHash{};
    SHA2_CTX context;
    SHA256Init(&context);
    SHA256Update(&context, inner.data(), inner.size());
    Feed(context, message);
    SHA256Final(innerHash.data(), &context);

    Sha256Digest result{};
    SHA256Init(&context);
    SHA256Update(&context, outer.data(), outer.size());
    SHA256Update(&context, innerHash.data(), innerHash.size());
    SHA256Final(result.data(), &context);
    return result;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Differing bits are gathered with OR, so a later equal byte cannot clear them.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

} // namespace QZAPI
