#pragma once
// The registrar's digest nonces (RFC 2617 section 3.2.1): the time of the
// challenge, a random part and a MAC over both and the realm, under a
// secret drawn when the key is made. Only this key can make a nonce it
// accepts, and it accepts one only for the realm it was made for and
// within its lifetime. Immutable after construction: any thread may use it.
#include <cstdint>
#include <string>
#include <string_view>

namespace QZSIPAPI {

class ProxyNonceKey {
  public:
    // A nonce is fresh from the second it was made to this many seconds on.
    static constexpr int64_t kLifetimeSeconds = 5;

    // With a secret from the kernel's random source.
    ProxyNonceKey();
    // With the given secret (tests).
    explicit ProxyNonceKey(std::string secret);

    // Upper-case hexadecimal: 8 digits of time, 16 random, 32 of MAC.
    std::string Make(int64_t now, std::string_view realm) const;
    // True for a nonce of this key and realm (any case) made 0 to
    // kLifetimeSeconds seconds before now.
    bool IsFresh(std::string_view nonce, std::string_view realm, int64_t now) const;

  private:
    std::string Mac(std::string_view timeAndRandom, std::string_view realm) const;

    std::string m_secret;
};

} // namespace QZSIPAPI
