#pragma once
// The dialogs of one stack in the order they were added, with indexes by
// Call-ID and by connection ID that keep that order, so every lookup finds
// the first match a walk of the list would find. Each index is a flat hash
// index of the first dialog per hash; the dialogs of one hash are chained
// through their own links, in list order. Not locked: the stack's mutex
// guards it.

#include <cstdint>
#include <list>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sipstack/sip_dialog.h"
#include "sipstack/sip_hash_index.h"

namespace QZSIPAPI {

class sip_dialog_list {
public:
    sip_dialog_list() = default;
    sip_dialog_list(const sip_dialog_list&) = delete;
    sip_dialog_list& operator=(const sip_dialog_list&) = delete;

    // Appends; answers the dialog, which the list now owns. Its Call-ID
    // stays as it is while it is listed.
    sip_dialog* Add(std::unique_ptr<sip_dialog> dialog);
    // Removes and deletes; false when the dialog is not listed.
    bool Remove(sip_dialog* dialog);
    void Clear();

    // The first dialog with that connection ID, or null.
    sip_dialog* FindById(uint32_t connectionId) const;
    // The first dialog with that Call-ID, or null; NextWithCallId gives the
    // one after it in list order.
    sip_dialog* FirstWithCallId(std::string_view callId) const;
    static sip_dialog* NextWithCallId(const sip_dialog& dialog);
    // The dialogs with that Call-ID, in list order.
    std::vector<sip_dialog*> WithCallId(std::string_view callId) const;
    void ChangeId(sip_dialog* dialog, uint32_t connectionId);

    size_t Count() const { return m_dialogs.size(); }

    // Every dialog in list order; `visit` answers false to remove (and
    // delete) the dialog it was given. The walk never skips a dialog.
    template <typename Visit>
    void Walk(Visit&& visit) {
        for (auto it = m_dialogs.begin(); it != m_dialogs.end();) {
            sip_dialog* dialog = it->get();
            ++it;
            if (!visit(*dialog)) Remove(dialog);
        }
    }

private:
    using Order = std::list<std::unique_ptr<sip_dialog>>;
    using LinkField = sip_dialog* sip_dialog::*;
    // First dialog of each hash; the rest follow through `link`.
    struct Chains {
        mutable sip_hash_index<sip_dialog*> first;
        LinkField link;
    };

    static uint64_t CallIdHash(std::string_view callId);
    static uint64_t IdHash(uint32_t connectionId);
    // Puts the dialog in its chain at its place in list order.
    static void Link(Chains& chains, uint64_t hash, sip_dialog* dialog);
    static void Unlink(Chains& chains, uint64_t hash, sip_dialog* dialog);

    Order m_dialogs;
    std::unordered_map<sip_dialog*, Order::iterator> m_position;
    Chains m_byCallId{{}, &sip_dialog::next_with_call_id_hash};
    Chains m_byId{{}, &sip_dialog::next_with_id_hash};
    uint64_t m_nextSequence = 0;
};

}  // namespace QZSIPAPI
