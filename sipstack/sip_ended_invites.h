#pragma once
// What the stack still knows of INVITE exchanges of peers after their
// dialogs are gone: for 64*T1 (32 s) a late copy of the INVITE, or of the
// ACK of a refusal, is absorbed instead of opening a new call (RFC 3261
// 17.2.1, Timers H and I; RFC 6026 for the accepted case). Owned by the
// stack and used only under its mutex.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sipstack/sip_expiring_store.h"
#include "sipstack/sip_sent_text.h"

namespace QZSIPAPI {

struct sip_dialog;

class sip_ended_invites {
public:
    // How long an ended INVITE exchange absorbs its copies: 64*T1.
    static constexpr int64_t kLifetimeSeconds = 32;
    // Ended exchanges kept at most (64*T1 at about 3,000 calls/s); the
    // oldest go first. An entry is a few short texts.
    static constexpr size_t kMaxEntries = 100000;

    struct Entry {
        // A failure answer still owed its ACK when the dialog went: a copy
        // of the INVITE is answered with it again (Timer H).
        sip_sent_text unacknowledged_failure;
    };

    sip_ended_invites() = default;
    sip_ended_invites(const sip_ended_invites&) = delete;
    sip_ended_invites& operator=(const sip_ended_invites&) = delete;

    // Keeps what is needed of an INVITE dialog of the peer that is being
    // deleted; other dialogs are not kept.
    void Remember(const sip_dialog& dialog, int64_t now);
    // The entry whose INVITE this request repeats (its Call-ID, From tag
    // and top Via branch), or null.
    Entry* Match(std::string_view callId, std::string_view fromTag, std::string_view branch);
    // Forgets the entries whose time is over.
    void Expire(int64_t now) { m_entries.Expire(now); }
    size_t Count() const { return m_entries.Count(); }
    void Clear() { m_entries.Clear(); }

private:
    sip_expiring_store<Entry> m_entries{kMaxEntries};
};

}  // namespace QZSIPAPI
