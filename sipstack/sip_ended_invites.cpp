#include "sipstack/sip_ended_invites.h"

#include "sipstack/sip_defs.h"
#include "sipstack/sip_dialog.h"
#include "sipstack/sip_dialog_fields.h"

namespace QZSIPAPI {

void sip_ended_invites::Remember(const sip_dialog& dialog, int64_t now) {
    if (dialog.direction != DLG_DIRECTION_RECEIVED || !dialog.first_request.IsInvite()) return;
    if (m_order.size() >= kMaxEntries) DropOldest();
    Entry entry;
    entry.call_id = dialog.call_id;
    entry.remote_tag = dialog.remote_tag;
    entry.branch = dialog.branch;
    entry.expires = now + kLifetimeSeconds;
    if (dialog.state == DLG_ESTABLISHING && dialog.final_response_time != 0 &&
        IsFailureStatus(dialog.last_status))
        entry.unacknowledged_failure = dialog.final_response;
    m_byCallId[entry.call_id].push_back(m_frontNumber + m_order.size());
    m_order.push_back(std::move(entry));
}

sip_ended_invites::Entry* sip_ended_invites::Match(const std::string& callId,
                                                   std::string_view fromTag,
                                                   std::string_view branch) {
    const auto slot = m_byCallId.find(callId);
    if (slot == m_byCallId.end()) return nullptr;
    for (const uint64_t number : slot->second) {
        Entry& entry = m_order[number - m_frontNumber];
        if (entry.remote_tag == fromTag && entry.branch == branch) return &entry;
    }
    return nullptr;
}

void sip_ended_invites::Expire(int64_t now) {
    while (!m_order.empty() && m_order.front().expires <= now) DropOldest();
}

void sip_ended_invites::Clear() {
    m_order.clear();
    m_byCallId.clear();
}

void sip_ended_invites::DropOldest() {
    const auto slot = m_byCallId.find(m_order.front().call_id);
    if (slot != m_byCallId.end()) {
        // The oldest entry is the first of its Call-ID too.
        slot->second.erase(slot->second.begin());
        if (slot->second.empty()) m_byCallId.erase(slot);
    }
    m_order.pop_front();
    ++m_frontNumber;
}

}  // namespace QZSIPAPI
