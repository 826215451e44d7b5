/*
 * Lends out port pairs by index: Alloc marks the lowest free entry used, and Free clears that
 * mark.
 */
#include "sip/QZRelayPortTable.h"

namespace QZSIPAPI {

void QZRelayPortTable::Reset(std::vector<Pair> pairs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Indexes handed out earlier now refer to the new entries.
    m_pairs = std::move(pairs);
}

void QZRelayPortTable::Clear() { Reset({}); }

size_t QZRelayPortTable::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pairs.size();
}

int32_t QZRelayPortTable::Alloc(uint16_t& first, uint16_t& second) {
    Pair pair;
    // The mutex is not recursive, so locking is left to the other overload; on -1 both ports come
    // out 0.
    const int32_t index = Alloc(pair);
    first = pair.first;
    second = pair.second;
    return index;
}

int32_t QZRelayPortTable::Alloc(Pair& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_pairs.size(); ++i) {
        if (m_pairs[i].used) continue;
        m_pairs[i].used = true;
        out = m_pairs[i];
        return static_cast<int32_t>(i);
    }
    return -1;
}

void QZRelayPortTable::Free(int32_t index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index >= 0 && static_cast<size_t>(index) < m_pairs.size()) m_pairs[index].used = false;
}

}  // namespace QZSIPAPI
