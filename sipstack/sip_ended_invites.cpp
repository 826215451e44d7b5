/*
 * Files ended exchanges under Call-ID, the peer's tag and top Via branch, and looks them up by the
 * same three values. Each entry carries its own expiry time.
 */
#include "sipstack/sip_ended_invites.h"

#include <array>

#include "sipstack/sip_defs.h"
#include "sipstack/sip_dialog.h"
#include "sipstack/sip_dialog_fields.h"

namespace QZSIPAPI {

void sip_ended_invites::Remember(const sip_dialog& dialog, int64_t now) {
    if (dialog.direction != DLG_DIRECTION_RECEIVED || !dialog.first_request.IsInvite()) return;
    Entry entry;
    // Without an outstanding ACK for a 300 to 699 answer the text stays empty, so a match does not
    // imply something to resend.
    if (dialog.state == DLG_ESTABLISHING && dialog.final_response_time != 0 &&
        IsFailureStatus(dialog.last_status))
        entry.unacknowledged_failure = dialog.final_response;
    const std::array<std::string_view, 3> key{dialog.call_id, dialog.remote_tag, dialog.branch};
    m_entries.Push(key, std::move(entry), now + kLifetimeSeconds);
}

sip_ended_invites::Entry* sip_ended_invites::Match(std::string_view callId,
                                                   std::string_view fromTag,
                                                   std::string_view branch) {
    // Same order of parts as in Remember, or nothing would match.
    const std::array<std::string_view, 3> key{callId, fromTag, branch};
    return m_entries.Find(key);
}

}  // namespace QZSIPAPI
