#include "sipstack/sip_dialog_list.h"

#include <algorithm>

namespace QZSIPAPI {

sip_dialog* sip_dialog_list::Add(std::unique_ptr<sip_dialog> dialog) {
    sip_dialog* added = dialog.get();
    m_dialogs.push_back(std::move(dialog));
    m_position[added] = std::prev(m_dialogs.end());
    m_sequence[added] = m_nextSequence++;
    // A new dialog is the last in list order, so appending keeps the order.
    m_byCallId[added->call_id].push_back(added);
    m_byId[added->connection_id].push_back(added);
    return added;
}

bool sip_dialog_list::Remove(sip_dialog* dialog) {
    const auto position = m_position.find(dialog);
    if (position == m_position.end()) return false;
    if (auto slot = m_byCallId.find(dialog->call_id); slot != m_byCallId.end()) {
        Erase(slot->second, dialog);
        if (slot->second.empty()) m_byCallId.erase(slot);
    }
    if (auto slot = m_byId.find(dialog->connection_id); slot != m_byId.end()) {
        Erase(slot->second, dialog);
        if (slot->second.empty()) m_byId.erase(slot);
    }
    m_sequence.erase(dialog);
    const Order::iterator node = position->second;
    m_position.erase(position);
    m_dialogs.erase(node);  // deletes the dialog
    return true;
}

void sip_dialog_list::Clear() {
    m_byCallId.clear();
    m_byId.clear();
    m_position.clear();
    m_sequence.clear();
    m_dialogs.clear();
}

sip_dialog* sip_dialog_list::FindById(uint32_t connectionId) const {
    const auto slot = m_byId.find(connectionId);
    return slot == m_byId.end() || slot->second.empty() ? nullptr : slot->second.front();
}

const std::vector<sip_dialog*>* sip_dialog_list::WithCallId(const std::string& callId) const {
    const auto slot = m_byCallId.find(callId);
    return slot == m_byCallId.end() ? nullptr : &slot->second;
}

void sip_dialog_list::ChangeId(sip_dialog* dialog, uint32_t connectionId) {
    if (!m_position.count(dialog) || dialog->connection_id == connectionId) return;
    if (auto slot = m_byId.find(dialog->connection_id); slot != m_byId.end()) {
        Erase(slot->second, dialog);
        if (slot->second.empty()) m_byId.erase(slot);
    }
    dialog->connection_id = connectionId;
    InsertInOrder(m_byId[connectionId], dialog, m_sequence);
}

void sip_dialog_list::InsertInOrder(std::vector<sip_dialog*>& slot, sip_dialog* dialog,
                                    const std::unordered_map<sip_dialog*, uint64_t>& sequence) {
    const uint64_t mine = sequence.at(dialog);
    const auto at = std::find_if(slot.begin(), slot.end(),
                                 [&](sip_dialog* other) { return sequence.at(other) > mine; });
    slot.insert(at, dialog);
}

void sip_dialog_list::Erase(std::vector<sip_dialog*>& slot, sip_dialog* dialog) {
    slot.erase(std::remove(slot.begin(), slot.end(), dialog), slot.end());
}

}  // namespace QZSIPAPI
