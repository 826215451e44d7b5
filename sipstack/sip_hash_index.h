#pragma once
// A flat hash index from 64-bit hashes to a small value: open addressing
// with linear probing in one array, so a lookup costs one cache line where
// a node-based map walks a bucket, a node and its key. Callers keep their
// keys themselves and compare them; the index only knows the hashes. At
// most half full; erasing shifts the following slots back (no tombstones).
// Not locked.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace QZSIPAPI {

template <typename Value>
class sip_hash_index {
public:
    // The value kept for `hash`, or null.
    Value* Find(uint64_t hash) {
        if (m_count == 0) return nullptr;
        const uint64_t stored = Stored(hash);
        for (size_t i = Home(stored);; i = Next(i)) {
            Slot& slot = m_slots[i];
            if (slot.hash == stored) return &slot.value;
            if (slot.hash == kEmpty) return nullptr;
        }
    }

    // The value kept for `hash`, added as `value` when there was none;
    // `added` tells which.
    Value& Insert(uint64_t hash, const Value& value, bool& added) {
        if ((m_count + 1) * 2 > m_slots.size()) Grow();
        const uint64_t stored = Stored(hash);
        size_t i = Home(stored);
        for (; m_slots[i].hash != kEmpty; i = Next(i)) {
            if (m_slots[i].hash == stored) {
                added = false;
                return m_slots[i].value;
            }
        }
        m_slots[i] = {stored, value};
        ++m_count;
        added = true;
        return m_slots[i].value;
    }

    // False when nothing was kept for `hash`.
    bool Erase(uint64_t hash) {
        if (m_count == 0) return false;
        const uint64_t stored = Stored(hash);
        size_t hole = Home(stored);
        for (; m_slots[hole].hash != stored; hole = Next(hole))
            if (m_slots[hole].hash == kEmpty) return false;
        // Each following slot of the run moves into the hole unless its
        // home lies cyclically after the hole and up to the slot itself.
        for (size_t i = Next(hole); m_slots[i].hash != kEmpty; i = Next(i)) {
            const size_t home = Home(m_slots[i].hash);
            const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
            if (stays) continue;
            m_slots[hole] = m_slots[i];
            hole = i;
        }
        m_slots[hole] = Slot();
        --m_count;
        return true;
    }

    size_t Count() const { return m_count; }
    void Clear() {
        m_slots.clear();
        m_count = 0;
    }

private:
    static constexpr uint64_t kEmpty = 0;
    struct Slot {
        uint64_t hash = kEmpty;
        Value value{};
    };

    // 0 marks an empty slot, so a hash of 0 is kept as 1; the callers'
    // key comparisons tell the two apart.
    static uint64_t Stored(uint64_t hash) { return hash == kEmpty ? 1 : hash; }
    size_t Home(uint64_t stored) const { return static_cast<size_t>(stored) & (m_slots.size() - 1); }
    size_t Next(size_t i) const { return (i + 1) & (m_slots.size() - 1); }

    void Grow() {
        std::vector<Slot> old(m_slots.empty() ? 16 : m_slots.size() * 2);
        old.swap(m_slots);
        for (const Slot& slot : old) {
            if (slot.hash == kEmpty) continue;
            size_t i = Home(slot.hash);
            while (m_slots[i].hash != kEmpty) i = Next(i);
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;  // a power of two in size, or empty
    size_t m_count = 0;
};

}  // namespace QZSIPAPI
