#pragma once
#include <cstdint>

namespace qzplat {

// Host names resolved lately, kept a minute (failures ten seconds): a
// thread resolves the names it was handed before it takes any lock, and
// code that runs under locks later finds them here instead of waiting on
// the resolver. Thread safe.
struct CachedName {
    bool known;     // an entry exists and is fresh
    bool resolved;  // the lookup found an address
    uint32_t address;
};
CachedName cached_ipv4(const char* host);
void remember_ipv4(const char* host, bool resolved, uint32_t address);

}  // namespace qzplat
