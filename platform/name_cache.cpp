/*
 * Remembers the outcome of IPv4 lookups, failures included, in one map shared by the process.
 * remember_ipv4 stores an outcome with its expiry tick and cached_ipv4 answers from it, both under
 * the cache's mutex; neither does a lookup itself.
 */
#include "platform/name_cache.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/tick.h"

namespace qzplat {
namespace {

constexpr uint32_t kResolvedLifeMs = 60000;
constexpr uint32_t kFailedLifeMs = 10000;
// A bound on what outside input can make the cache hold.
constexpr size_t kMaxNames = 4096;

struct Entry {
    bool resolved;
    uint32_t address;
    uint32_t expires;  // tick
};

struct Cache {
    std::mutex mutex;
    std::unordered_map<std::string, Entry> names;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

}  // namespace

CachedName cached_ipv4(const char* host) {
    if (host == nullptr || *host == '\0')
        return {false, false, 0};
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.names.find(host);
    if (found == cache.names.end())
        return {false, false, 0};
    // Stale entries are removed only when their name is asked for; others stay until replaced or
    // the map is cleared.
    if (!tick_before(tick_now(), found->second.expires)) {
        cache.names.erase(found);
        return {false, false, 0};
    }
    // A remembered failure answers known but not resolved, which tells it apart from a name never
    // looked up.
    return {true, found->second.resolved, found->second.address};
}

void remember_ipv4(const char* host, bool resolved, uint32_t address) {
    if (host == nullptr || *host == '\0')
        return;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.names.size() >= kMaxNames)
        cache.names.clear();  // rare: start afresh rather than grow
    // Replaces an older outcome and restarts its life: stored at tick 1000, a success expires at
    // 61000 and a failure at 11000.
    cache.names[host] = Entry{resolved, address,
                              tick_now() + (resolved ? kResolvedLifeMs : kFailedLifeMs)};
}

}  // namespace qzplat
