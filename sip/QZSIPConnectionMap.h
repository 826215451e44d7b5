#pragma once
// Which SIP channel's call holds a given SIP connection id, without a walk
// over every channel for each stack event. A SIP channel updates its entry
// whenever its call's connection id changes (on whatever thread changed it);
// the event handler looks ids up on the server thread. The map's mutex is
// taken alone, innermost, and never held while calling out.
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace QZAPI {
class CQZChannel;
}

namespace QZSIPAPI {

class QZSIPConnectionMap {
  public:
    // Files the channel under the id its call holds now (0 and no call
    // control: not filed), replacing its earlier entry. Reading the id under
    // the map's mutex keeps the map right when two threads change one call.
    void Update(QZAPI::CQZChannel* channel);
    // Drops the channel's entry (the channel goes away).
    void Remove(QZAPI::CQZChannel* channel);
    // The channel whose call holds the id; with several (never meant to
    // happen, yet possible) the lowest global channel number, as a walk in
    // board, span and channel order would find. Null when none.
    QZAPI::CQZChannel* Find(int32_t connectionId) const;
    size_t Size() const;

  private:
    void RemoveLocked(QZAPI::CQZChannel* channel);

    mutable std::mutex m_mutex;
    std::unordered_map<int32_t, std::vector<QZAPI::CQZChannel*>> m_byId;
    std::unordered_map<QZAPI::CQZChannel*, int32_t> m_idOf;
};

} // namespace QZSIPAPI
