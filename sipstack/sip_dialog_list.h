#pragma once
// The dialogs of one stack in the order they were added, with indexes by
// Call-ID and by connection ID that keep that order, so every lookup finds
// the first match a walk of the list would find. Not locked: the stack's
// mutex guards it.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sipstack/sip_dialog.h"

namespace QZSIPAPI {

class sip_dialog_list {
public:
    sip_dialog_list() = default;
    sip_dialog_list(const sip_dialog_list&) = delete;
    sip_dialog_list& operator=(const sip_dialog_list&) = delete;

    // Appends; answers the dialog, which the list now owns.
    sip_dialog* Add(std::unique_ptr<sip_dialog> dialog);
    // Removes and deletes; false when the dialog is not listed.
    bool Remove(sip_dialog* dialog);
    void Clear();

    // The first dialog with that connection ID, or null.
    sip_dialog* FindById(uint32_t connectionId) const;
    // The dialogs with that Call-ID, in list order.
    const std::vector<sip_dialog*>* WithCallId(const std::string& callId) const;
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

    static void InsertInOrder(std::vector<sip_dialog*>& slot, sip_dialog* dialog,
                              const std::unordered_map<sip_dialog*, uint64_t>& sequence);
    static void Erase(std::vector<sip_dialog*>& slot, sip_dialog* dialog);

    Order m_dialogs;
    std::unordered_map<sip_dialog*, Order::iterator> m_position;
    std::unordered_map<sip_dialog*, uint64_t> m_sequence;
    std::unordered_map<std::string, std::vector<sip_dialog*>> m_byCallId;
    std::unordered_map<uint32_t, std::vector<sip_dialog*>> m_byId;
    uint64_t m_nextSequence = 0;
};

}  // namespace QZSIPAPI
