#pragma once
// Entries kept for a fixed time in the order they came, which is also the
// order they expire, found by a key of several texts. The key is kept once,
// joined; a lookup hashes the parts it is given and compares them with the
// joined key, so it builds and allocates nothing. Entries with one hash
// form a chain, oldest first. At most a fixed number are kept; the oldest
// go first. Not locked: its owner's lock guards it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "sipstack/sip_hash_index.h"

namespace QZSIPAPI {

// The texts of a key, in a fixed order.
using sip_key_parts = std::span<const std::string_view>;

template <typename Payload>
class sip_expiring_store {
public:
    explicit sip_expiring_store(size_t maxEntries) : m_maxEntries(maxEntries) {}
    sip_expiring_store(const sip_expiring_store&) = delete;
    sip_expiring_store& operator=(const sip_expiring_store&) = delete;

    // Appends, dropping the oldest entry first when full.
    void Push(sip_key_parts key, Payload payload, int64_t expires) {
        PushHashed(key, Hash(key), std::move(payload), expires);
    }

    // Push, unless an entry with that key is kept (false then); the key is
    // hashed once for both.
    bool PushIfAbsent(sip_key_parts key, Payload payload, int64_t expires) {
        const uint64_t hash = Hash(key);
        if (FindHashed(key, hash)) return false;
        PushHashed(key, hash, std::move(payload), expires);
        return true;
    }

    // The payload of the oldest entry with that key, or null.
    Payload* Find(sip_key_parts key) { return FindHashed(key, Hash(key)); }
    const Payload* Find(sip_key_parts key) const {
        return const_cast<sip_expiring_store*>(this)->Find(key);
    }

    // Forgets the entries whose time is over.
    void Expire(int64_t now) {
        while (!m_slots.empty() && m_slots.front().expires <= now) DropOldest();
    }
    size_t Count() const { return m_slots.size(); }
    void Clear() {
        m_slots.clear();
        m_chains.Clear();
    }

private:
    void PushHashed(sip_key_parts key, uint64_t hash, Payload payload, int64_t expires) {
        if (m_slots.size() >= m_maxEntries && !m_slots.empty()) DropOldest();
        const uint64_t number = m_frontNumber + m_slots.size();
        m_slots.push_back({Join(key), hash, expires, kNone, std::move(payload)});
        bool added = false;
        Chain& chain = m_chains.Insert(hash, Chain{number, number}, added);
        if (added) return;
        At(chain.last).next = number;
        chain.last = number;
    }

    Payload* FindHashed(sip_key_parts key, uint64_t hash) {
        if (m_slots.empty()) return nullptr;
        const Chain* chain = m_chains.Find(hash);
        if (!chain) return nullptr;
        for (uint64_t number = chain->first; number != kNone;) {
            Slot& slot = At(number);
            if (Equals(slot.key, key)) return &slot.payload;
            number = slot.next;
        }
        return nullptr;
    }

    static constexpr uint64_t kNone = UINT64_MAX;
    // The parts are joined with a line break, which no part holds.
    static constexpr char kSeparator = '\n';

    struct Slot {
        std::string key;
        uint64_t hash = 0;
        int64_t expires = 0;
        uint64_t next = kNone;  // the next newer entry with the same hash
        Payload payload;
    };
    struct Chain {
        uint64_t first = kNone;  // the oldest entry with the hash
        uint64_t last = kNone;
    };

    static uint64_t Hash(sip_key_parts key) {
        uint64_t hash = 0;
        for (const std::string_view part : key)
            hash ^= std::hash<std::string_view>{}(part) + 0x9e3779b97f4a7c15ull + (hash << 6) +
                    (hash >> 2);
        return hash;
    }
    static std::string Join(sip_key_parts key) {
        size_t size = 0;
        for (const std::string_view part : key) size += part.size() + 1;
        std::string joined;
        joined.reserve(size);
        for (const std::string_view part : key) {
            joined.append(part);
            joined.push_back(kSeparator);
        }
        return joined;
    }
    static bool Equals(std::string_view joined, sip_key_parts key) {
        for (const std::string_view part : key) {
            if (joined.size() <= part.size() || joined.compare(0, part.size(), part) != 0 ||
                joined[part.size()] != kSeparator)
                return false;
            joined.remove_prefix(part.size() + 1);
        }
        return joined.empty();
    }

    Slot& At(uint64_t number) { return m_slots[number - m_frontNumber]; }

    // The oldest entry is the first of its chain too.
    void DropOldest() {
        const Slot& oldest = m_slots.front();
        if (Chain* chain = m_chains.Find(oldest.hash)) {
            if (oldest.next == kNone) {
                m_chains.Erase(oldest.hash);
            } else {
                chain->first = oldest.next;
            }
        }
        m_slots.pop_front();
        ++m_frontNumber;
    }

    const size_t m_maxEntries;
    std::deque<Slot> m_slots;  // the entry numbered n is at n - m_frontNumber
    uint64_t m_frontNumber = 0;
    sip_hash_index<Chain> m_chains;
};

}  // namespace QZSIPAPI
