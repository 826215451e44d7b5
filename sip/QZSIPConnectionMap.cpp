/*
 * Two maps are kept in step under one mutex: connection id to the channels holding it, and channel
 * to the id it is filed under. The second lets Update and Remove find an old entry after the
 * call's id has changed.
 */
#include "sip/QZSIPConnectionMap.h"

#include <algorithm>

#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

using QZAPI::CQZChannel;

void QZSIPConnectionMap::Update(CQZChannel* channel) {
    if (channel == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Comes before the id is tested, so a call whose id became 0 loses its old entry too.
    RemoveLocked(channel);
    const QZAPI::CQZCallControl* control = channel->GetCallControl();
    const int32_t id = control != nullptr ? control->GetConnectionId() : 0;
    if (id == 0) {
        return;
    }
    std::vector<CQZChannel*>& holders = m_byId[id];
    const auto before = [](const CQZChannel* a, const CQZChannel* b) {
        return a->GetGlobalNumber() < b->GetGlobalNumber();
    };
    // Keeps ascending channel numbers: 5 goes between 3 and 9, and Find's front() still gives 3.
    holders.insert(std::upper_bound(holders.begin(), holders.end(), channel, before), channel);
    m_idOf[channel] = id;
}

void QZSIPConnectionMap::Remove(CQZChannel* channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RemoveLocked(channel);
}

void QZSIPConnectionMap::RemoveLocked(CQZChannel* channel) {
    const auto filed = m_idOf.find(channel);
    if (filed == m_idOf.end()) {
        return;
    }
    const auto holders = m_byId.find(filed->second);
    if (holders != m_byId.end()) {
        std::erase(holders->second, channel);
        if (holders->second.empty()) {
            // An empty list must not stay, since Find calls front() on whatever list it finds.
            m_byId.erase(holders);
        }
    }
    m_idOf.erase(filed);
}

CQZChannel* QZSIPConnectionMap::Find(int32_t connectionId) const {
    if (connectionId == 0) {
        return nullptr; // 0 means "no dialog"; it names no call
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto holders = m_byId.find(connectionId);
    return holders != m_byId.end() ? holders->second.front() : nullptr;
}

size_t QZSIPConnectionMap::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts filed channels, not ids: two channels sharing one id count as 2.
    return m_idOf.size();
}

} // namespace QZSIPAPI
