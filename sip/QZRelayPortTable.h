#pragma once
// The SIP server's relay port table: one pair of ports (first, second) per
// RTP relay group of the UDP switch, each with a used flag, behind a mutex
// of its own that is always taken alone.

#include <cstdint>
#include <mutex>
#include <vector>

namespace QZSIPAPI {

class QZRelayPortTable {
  public:
    struct Pair {
        uint16_t first = 0;
        uint16_t second = 0;
        bool used = false;
    };

    void Reset(std::vector<Pair> pairs);
    void Clear();
    size_t Size() const;
    // The index of the first free pair, now used, with its ports; -1 when
    // the table is empty or full.
    int32_t Alloc(uint16_t& first, uint16_t& second);
    // Nothing for an index outside the table.
    void Free(int32_t index);

  private:
    mutable std::mutex m_mutex;
    std::vector<Pair> m_pairs;
};

}  // namespace QZSIPAPI
