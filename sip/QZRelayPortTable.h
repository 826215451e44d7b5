#pragma once
// The SIP server's relay port table: one pair of ports (first, second) per
// RTP relay group of the UDP switch, each with a used flag, behind a mutex
// of its own that is always taken alone.

#include <cstdint>
#include <mutex>
#include <vector>

#include "media/udp_switch/udp_switch.h"

namespace QZSIPAPI {

class QZRelayPortTable {
  public:
    struct Pair {
        uint16_t first = 0;  // what peers outside our networks send to
        uint16_t second = 0;
        bool used = false;
        uint16_t localFirst = 0; // the ports bound here
        uint16_t localSecond = 0;
        // The switch items bound on them; owned by the switch, and only
        // compared with its own once their group closed.
        QZAPI::UDPSwitchItem* firstItem = nullptr;
        QZAPI::UDPSwitchItem* secondItem = nullptr;
    };

    void Reset(std::vector<Pair> pairs);
    void Clear();
    size_t Size() const;
    // The index of the first free pair, now used, with its ports; -1 when
    // the table is empty or full.
    int32_t Alloc(uint16_t& first, uint16_t& second);
    int32_t Alloc(Pair& out);
    // Nothing for an index outside the table.
    void Free(int32_t index);

  private:
    mutable std::mutex m_mutex;
    std::vector<Pair> m_pairs;
};

}  // namespace QZSIPAPI
