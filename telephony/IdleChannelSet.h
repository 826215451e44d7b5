#pragma once
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

namespace QZAPI {

// The channels of one span whose call is idle, one bit per channel index, so
// a reservation goes straight to the idle ones instead of passing every busy
// channel. A channel's bit changes under that channel's mutex, right after its
// call's state; bits of one word change with atomic or/and, so channels never
// wait for each other. It is a hint: a reservation tests the channel again
// under its mutex, and a bit set a moment too late is seen by the next one.
class IdleChannelSet {
  public:
    static constexpr int32_t kCapacity = 128;

    // Sets (idle) or clears the bit; an index outside the set is ignored.
    void Mark(int32_t index, bool idle) {
        if (index < 0 || index >= kCapacity) {
            return;
        }
        const uint64_t bit = uint64_t{1} << (index % kWordBits);
        std::atomic<uint64_t>& word = m_Words[index / kWordBits];
        if (idle) {
            word.fetch_or(bit, std::memory_order_release);
        } else {
            word.fetch_and(~bit, std::memory_order_release);
        }
    }

    bool Contains(int32_t index) const {
        if (index < 0 || index >= kCapacity) {
            return false;
        }
        const uint64_t word = m_Words[index / kWordBits].load(std::memory_order_acquire);
        return ((word >> (index % kWordBits)) & 1U) != 0;
    }

    // The lowest index at or after `from` whose bit is set; -1 when none.
    // Each word is read as it is reached, so walking with from = last + 1
    // visits the channels in index order.
    int32_t FindFrom(int32_t from) const {
        if (from < 0) {
            from = 0;
        }
        for (int32_t w = from / kWordBits; w < kWords; ++w) {
            uint64_t word = m_Words[w].load(std::memory_order_acquire);
            if (w == from / kWordBits) {
                word &= ~uint64_t{0} << (from % kWordBits);
            }
            if (word != 0) {
                return w * kWordBits + std::countr_zero(word);
            }
        }
        return -1;
    }

    void Clear() {
        for (std::atomic<uint64_t>& word : m_Words) {
            word.store(0, std::memory_order_release);
        }
    }

  private:
    static constexpr int32_t kWordBits = 64;
    static constexpr int32_t kWords = kCapacity / kWordBits;

    std::array<std::atomic<uint64_t>, kWords> m_Words{};
};

} // namespace QZAPI
