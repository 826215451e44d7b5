/*
 * Keeps dialogs in a list that owns them, a map from each dialog to its list node, and two hash
 * indexes whose chains run through the dialogs themselves. Add and Remove update all of these
 * together. Lookups hash the key, take the first dialog of the chain and walk on until the key
 * itself matches. The sequence number given by Add orders each chain, so the first match is also
 * the earliest listed.
 */
#include "sipstack/sip_dialog_list.h"

#include <functional>

namespace QZSIPAPI {

uint64_t sip_dialog_list::CallIdHash(std::string_view callId) {
    return std::hash<std::string_view>{}(callId);
}

// The sum is 32-bit: ID 0 is mixed as 1, while 0xFFFFFFFF wraps to 0 and hashes to 0.
uint64_t sip_dialog_list::IdHash(uint32_t connectionId) {
    // Spread over the high bits too (the index takes the low ones).
    const uint64_t mixed = (connectionId + 1) * 0x9e3779b97f4a7c15ull;
    return mixed ^ (mixed >> 29);
}

sip_dialog* sip_dialog_list::Add(std::unique_ptr<sip_dialog> dialog) {
    sip_dialog* added = dialog.get();
    added->list_sequence = m_nextSequence++;
    added->next_with_call_id_hash = nullptr;
    added->next_with_id_hash = nullptr;
    m_dialogs.push_back(std::move(dialog));
    m_position[added] = std::prev(m_dialogs.end());
    Link(m_byCallId, CallIdHash(added->call_id), added);
    Link(m_byId, IdHash(added->connection_id), added);
    return added;
}

bool sip_dialog_list::Remove(sip_dialog* dialog) {
    const auto position = m_position.find(dialog);
    if (position == m_position.end()) return false;
    // Both hashes come from the dialog's present fields, so unlinking has to precede the erase
    // that deletes it. A call_id altered while listed would lead to the wrong chain and leave a
    // dangling pointer in the index.
    Unlink(m_byCallId, CallIdHash(dialog->call_id), dialog);
    Unlink(m_byId, IdHash(dialog->connection_id), dialog);
    const Order::iterator node = position->second;
    m_position.erase(position);
    m_dialogs.erase(node);  // deletes the dialog
    return true;
}

void sip_dialog_list::Clear() {
    m_byCallId.first.Clear();
    m_byId.first.Clear();
    m_position.clear();
    m_dialogs.clear();
}

sip_dialog* sip_dialog_list::FindById(uint32_t connectionId) const {
    sip_dialog* const* first = m_byId.first.Find(IdHash(connectionId));
    // Different IDs can share a hash, so the chain is searched for the ID itself.
    sip_dialog* dialog = first ? *first : nullptr;
    while (dialog && dialog->connection_id != connectionId) dialog = dialog->next_with_id_hash;
    return dialog;
}

sip_dialog* sip_dialog_list::FirstWithCallId(std::string_view callId) const {
    sip_dialog* const* first = m_byCallId.first.Find(CallIdHash(callId));
    sip_dialog* dialog = first ? *first : nullptr;
    while (dialog && dialog->call_id != callId) dialog = dialog->next_with_call_id_hash;
    return dialog;
}

// Reads the link inside `dialog`, so a caller that removes the dialog must fetch the next one
// first.
sip_dialog* sip_dialog_list::NextWithCallId(const sip_dialog& dialog) {
    sip_dialog* next = dialog.next_with_call_id_hash;
    while (next && next->call_id != dialog.call_id) next = next->next_with_call_id_hash;
    return next;
}

std::vector<sip_dialog*> sip_dialog_list::WithCallId(std::string_view callId) const {
    std::vector<sip_dialog*> found;
    for (sip_dialog* dialog = FirstWithCallId(callId); dialog; dialog = NextWithCallId(*dialog))
        found.push_back(dialog);
    return found;
}

void sip_dialog_list::ChangeId(sip_dialog* dialog, uint32_t connectionId) {
    if (!m_position.count(dialog) || dialog->connection_id == connectionId) return;
    // Unlinking needs the old ID to find the chain, so the field changes only afterwards. The
    // sequence number stays, and Link puts the dialog at its old rank among those of the new hash.
    Unlink(m_byId, IdHash(dialog->connection_id), dialog);
    dialog->connection_id = connectionId;
    Link(m_byId, IdHash(connectionId), dialog);
}

void sip_dialog_list::Link(Chains& chains, uint64_t hash, sip_dialog* dialog) {
    bool added = false;
    sip_dialog*& first = chains.first.Insert(hash, dialog, added);
    dialog->*chains.link = nullptr;
    if (added) return;
    if (first->list_sequence > dialog->list_sequence) {
        dialog->*chains.link = first;
        first = dialog;
        return;
    }
    // Stops at the last dialog with a lower sequence: adding 5 to a chain of 2 and 7 stops at 2,
    // giving 2, 5, 7.
    sip_dialog* before = first;
    while (before->*chains.link && (before->*chains.link)->list_sequence < dialog->list_sequence)
        before = before->*chains.link;
    dialog->*chains.link = before->*chains.link;
    before->*chains.link = dialog;
}

void sip_dialog_list::Unlink(Chains& chains, uint64_t hash, sip_dialog* dialog) {
    sip_dialog** first = chains.first.Find(hash);
    if (!first) return;
    if (*first == dialog) {
        // The index must not keep a hash without a dialog, so the last one of a chain takes its
        // entry along.
        if (dialog->*chains.link) {
            *first = dialog->*chains.link;
        } else {
            chains.first.Erase(hash);
        }
        return;
    }
    for (sip_dialog* before = *first; before->*chains.link; before = before->*chains.link) {
        if (before->*chains.link == dialog) {
            before->*chains.link = dialog->*chains.link;
            return;
        }
    }
}

}  // namespace QZSIPAPI
