/*
 * Makes and checks challenge nonces that carry their own proof, so nothing is stored per nonce.
 * Make joins time and random digits into a head and appends a MAC of it; IsFresh cuts a received
 * nonce at the same places, computes that MAC again and then judges the age. The digit counts
 * below tie the two methods together: both must change with them.
 */
#include "sip/proxy_nonce.h"

#include <array>
#include <cstdio>

#include "base/ascii.h"
#include "base/hmac_sha256.h"
#include "platform/random.h"
#include "platform/secure_random.h"

namespace QZSIPAPI {

namespace {

constexpr size_t kTimeDigits = 8;
constexpr size_t kRandomDigits = 16;
constexpr size_t kMacBytes = 16;
constexpr size_t kNonceDigits = kTimeDigits + kRandomDigits + 2 * kMacBytes;

constexpr char kHex[] = "0123456789ABCDEF";

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string out;
    out.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0f];
    }
    return out;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = QZAPI::AsciiToLower(c);
    return out;
}

} // namespace

ProxyNonceKey::ProxyNonceKey() {
    std::array<uint8_t, 32> secret{};
    if (!qzplat::secure_random_bytes(secret.data(), secret.size())) {
        // No kernel source: still a key no one else holds in this process.
        for (uint8_t& byte : secret) byte = static_cast<uint8_t>(qzplat::random_next());
    }
    m_secret.assign(reinterpret_cast<const char*>(secret.data()), secret.size());
}

ProxyNonceKey::ProxyNonceKey(std::string secret) : m_secret(std::move(secret)) {}

std::string ProxyNonceKey::Mac(std::string_view timeAndRandom, std::string_view realm) const {
    // The realm is lower-cased so that its spelling in the request does not change the MAC. The
    // first 16 bytes of the digest are kept, which gives 32 digits.
    const QZAPI::Sha256Digest digest =
        QZAPI::HmacSha256(m_secret, std::string(timeAndRandom) + ":" + LowerCase(realm));
    return Hex(digest.data(), kMacBytes);
}

std::string ProxyNonceKey::Make(int64_t now, std::string_view realm) const {
    char time[kTimeDigits + 1];
    std::snprintf(time, sizeof time, "%08X", static_cast<uint32_t>(now));
    std::array<uint8_t, kRandomDigits / 2> random{};
    qzplat::secure_random_bytes(random.data(), random.size());
    const std::string head = std::string(time) + Hex(random.data(), random.size());
    return head + Mac(head, realm);
}

bool ProxyNonceKey::IsFresh(std::string_view nonce, std::string_view realm, int64_t now) const {
    // Exactly 8 + 16 + 32 = 56 digits; the indexing and substr below rely on it.
    if (nonce.size() != kNonceDigits) return false;
    uint32_t made = 0;
    for (size_t i = 0; i < kTimeDigits; ++i) {
        const char c = nonce[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        made = made << 4 | static_cast<uint32_t>(digit);
    }
    const std::string_view head = nonce.substr(0, kTimeDigits + kRandomDigits);
    if (!QZAPI::ConstantTimeEquals(Mac(head, realm), nonce.substr(head.size()))) return false;
    // The age in 32-bit seconds, as the nonce carries them.
    const int64_t age = static_cast<int32_t>(static_cast<uint32_t>(now) - made);
    return age >= 0 && age <= kLifetimeSeconds;
}

} // namespace QZSIPAPI
