// Filing received requests and responses in their dialogs.

#include "base/log.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_dialog_fields.h"
#include "sipstack/sip_group.h"
#include "sipstack/sip_identifiers.h"

namespace QZSIPAPI {

sip_dialog* sip_group::MatchDialog(const std::string& callId, std::string_view fromTag,
                                   std::string_view toTag, std::string_view branch,
                                   const sip_msg& message, int direction) {
    QZAPI::CMutexLock lock(m_stackMutex);
    return MatchAmong(m_dialogs.FirstWithCallId(callId), fromTag, toTag, branch, message,
                      direction);
}

// Must be called under the stack mutex. `first`: the first dialog with the
// message's Call-ID.
sip_dialog* sip_group::MatchAmong(sip_dialog* first, std::string_view fromTag,
                                  std::string_view toTag, std::string_view branch,
                                  const sip_msg& message, int direction) {
    const bool request = message.GetMethodCode() != 0;
    // An ACK belongs to the answer it acknowledges: its To tag must be the
    // one that answer carried (RFC 3261 17.2.3, 12.2.2).
    const bool receivedAck = message.IsAck() && direction == DLG_DIRECTION_RECEIVED;
    // The peer's tag is the From tag of what it sends as a request and of
    // what we answer; the To tag otherwise.
    const bool remoteIsFrom = request == (direction == DLG_DIRECTION_RECEIVED);
    const std::string_view remote = remoteIsFrom ? fromTag : toTag;
    const std::string_view local = remoteIsFrom ? toTag : fromTag;
    for (sip_dialog* dialog = first; dialog; dialog = sip_dialog_list::NextWithCallId(*dialog)) {
        if (dialog->state == DLG_ESTABLISHING) {
            const bool tagMatches =
                remoteIsFrom ? dialog->remote_tag == remote : dialog->local_tag == local;
            if (receivedAck && (dialog->local_tag.empty() || dialog->local_tag != local))
                continue;
            if (tagMatches && (dialog->final_response_time != 0 || dialog->branch == branch))
                return dialog;
        } else if (dialog->local_tag == local && dialog->remote_tag == remote) {
            return dialog;
        }
    }
    return nullptr;
}

bool sip_group::SaveDialog(QZSIPEvent& event, sip_msg& message, std::string_view text) {
    QZAPI::CMutexLock lock(m_stackMutex);
    std::string& callId = m_receivedCallId;
    SipFullCallId(message, callId);
    if (callId.empty()) return false;
    const std::string_view fromTag = message.IEValue(QZ_IE_SIP_FROM_TAG);
    const std::string_view toTag = message.IEValue(QZ_IE_SIP_TO_TAG);
    const std::string_view branch = message.IEValue(QZ_IE_SIP_VIA_BRANCH, 0);
    if (event.code != QZ_EVENT_SIP_RESPONSE && event.code != QZ_EVENT_SIP_REQUEST) return false;
    // One lookup serves the match and, for a new request, the check for
    // copies of earlier ones.
    sip_dialog* first = m_dialogs.FirstWithCallId(callId);
    sip_dialog* dialog =
        MatchAmong(first, fromTag, toTag, branch, message, DLG_DIRECTION_RECEIVED);
    bool delivered = false;
    if (event.code == QZ_EVENT_SIP_RESPONSE) {
        delivered = dialog && SaveResponse(event, message, *dialog);
    } else {
        delivered = dialog ? SaveRequest(event, message, text, *dialog)
                           : SaveNewRequest(event, message, text, callId, first);
    }
    if (delivered) LogDialogCount("saving");
    return delivered;
}

// Must be called under the stack mutex. Always delivered.
bool sip_group::SaveResponse(QZSIPEvent& event, sip_msg& response, sip_dialog& dialog) {
    const int64_t now = ClockNow();
    const int status = response.GetStatusCode();
    dialog.last_activity = now;
    event.connection_id = dialog.connection_id;
    dialog.answered = true;
    if (dialog.state == DLG_ESTABLISHING) {
        if (dialog.direction != DLG_DIRECTION_SENT) return true;
        if (IsProvisionalStatus(status)) {
            dialog.remote_tag = std::string(response.IEValue(QZ_IE_SIP_TO_TAG));
            dialog.last_status = status;
        } else if (dialog.last_sent_request.IsInvite() || dialog.last_sent_request.IsCancel()) {
            dialog.remote_tag = std::string(response.IEValue(QZ_IE_SIP_TO_TAG));
            dialog.last_status = status;
            dialog.request_sent_time = 0;
            dialog.final_response_time = now;
        } else {
            RemoveDialog(&dialog);  // a non-INVITE exchange ends with its answer
        }
    } else if (dialog.state == DLG_CONNECTED && dialog.request_sent_time != 0 &&
               !IsProvisionalStatus(status)) {
        // A provisional answer only stops the repeats; the final one
        // completes the request (a BYE answered 100, then 200, still ends).
        dialog.request_sent_time = 0;
        if (dialog.last_sent_request.IsInvite()) {
            dialog.final_response_time = now;
        } else if (dialog.last_sent_request.IsBye() && status == 200) {
            RemoveDialog(&dialog);
        }
    }
    return true;
}

// Must be called under the stack mutex. Delivered unless it only repeats
// the INVITE.
bool sip_group::SaveRequest(QZSIPEvent& event, sip_msg& request, std::string_view text,
                            sip_dialog& dialog) {
    const int64_t now = ClockNow();
    dialog.last_activity = now;
    event.connection_id = dialog.connection_id;
    if (dialog.state == DLG_ESTABLISHING) {
        if (dialog.direction != DLG_DIRECTION_RECEIVED) return true;
        if (AbsorbRepeatedInvite(request, dialog)) return false;
        if (IsCopyOfUnanswered(request, dialog)) return false;
        if (!request.IsAck()) {
            dialog.last_received_request.Keep(request, text);
            dialog.request_received_time = now;
            return true;
        }
        const int finalStatus = dialog.last_status;
        if (IsSuccessStatus(finalStatus)) {
            dialog.state = DLG_CONNECTED;
            dialog.request_received_time = 0;
            dialog.final_response_time = 0;
        } else if (IsFailureStatus(finalStatus) || dialog.LastReceivedRequest().IsCancel()) {
            dialog.final_response_time = 0;  // acknowledged
            RemoveDialog(&dialog);
        }
    } else if (dialog.state == DLG_CONNECTED) {
        if (request.IsAck()) {
            if (dialog.LastReceivedRequest().IsInvite()) dialog.final_response_time = 0;
        } else if (IsCopyOfUnanswered(request, dialog)) {
            return false;
        } else if (!request.IsCancel()) {
            dialog.last_received_request.Keep(request, text);
            dialog.request_received_time = now;
        }
    }
    return true;
}

// A request that matches no dialog opens one, except for an ACK (there is
// nothing it could acknowledge, RFC 3261 17.2.3) and for a late copy of a
// request we already have.
bool sip_group::SaveNewRequest(QZSIPEvent& event, sip_msg& request, std::string_view text,
                               const std::string& callId, sip_dialog* sameCallId) {
    if (request.IsAck()) return false;
    if (AbsorbRetransmission(request, callId, sameCallId)) return false;
    const int64_t now = ClockNow();
    if (m_peerDialogs >= kMaxPeerDialogs) {
        if (now != m_lastCapLogSecond) {
            m_lastCapLogSecond = now;
            QZAPI::WriteLog(2, "SIP peers hold %d dialogs; new requests are dropped",
                            static_cast<int>(m_peerDialogs));
        }
        return false;
    }
    auto dialog = std::make_unique<sip_dialog>();
    dialog->connection_id = NewConnectionID();
    dialog->cseq = DialogStartCSeq();
    dialog->state = DLG_ESTABLISHING;
    dialog->direction = DLG_DIRECTION_RECEIVED;
    dialog->call_id = callId;
    dialog->remote_tag = std::string(request.IEValue(QZ_IE_SIP_FROM_TAG));
    dialog->local_tag = std::string(request.IEValue(QZ_IE_SIP_TO_TAG));
    dialog->branch = std::string(request.IEValue(QZ_IE_SIP_VIA_BRANCH, 0));
    dialog->KeepFirstRequest(request, text);  // also the last received, until another comes
    dialog->request_received_time = now;
    dialog->last_activity = now;
    dialog->peer_created = true;
    event.connection_id = dialog->connection_id;
    m_dialogs.Add(std::move(dialog));
    ++m_peerDialogs;
    return true;
}

// A copy of the peer's non-INVITE request that we have not answered yet
// (the peer's timer ran out while the request waited in our queue): the
// request is taken once; its answer, when it goes, serves both (RFC 3261
// 17.2.2).
bool sip_group::IsCopyOfUnanswered(const sip_msg& request, const sip_dialog& dialog) {
    if (request.IsInvite() || request.IsAck() || request.IsCancel() ||
        dialog.request_received_time == 0)
        return false;
    const sip_dialog_request& last = dialog.LastReceivedRequest();
    return last.MethodCode() == request.GetMethodCode() &&
           last.Value(sip_dialog_request::kCSeqNumber) == request.IEValue(QZ_IE_SIP_CSEQ_NUMBER) &&
           last.ViaValue(QZ_IE_SIP_VIA_BRANCH, 0) == request.IEValue(QZ_IE_SIP_VIA_BRANCH, 0);
}

// Must be called under the stack mutex. The peer repeats its INVITE while
// the exchange is open: the copy is not delivered again; our last answer
// goes out again instead (RFC 3261 17.2.1).
bool sip_group::AbsorbRepeatedInvite(const sip_msg& request, sip_dialog& dialog) {
    if (!request.IsInvite() || !dialog.OpenedByInvite()) return false;
    const sip_dialog_request& first = dialog.first_received;
    if (first.Value(sip_dialog_request::kCSeqNumber) != request.IEValue(QZ_IE_SIP_CSEQ_NUMBER) ||
        first.ViaValue(QZ_IE_SIP_VIA_BRANCH, 0) != request.IEValue(QZ_IE_SIP_VIA_BRANCH, 0))
        return false;
    if (dialog.last_status != 0) {
        Resend(dialog.final_response);
    } else if (dialog.last_provisional.Kept()) {
        Resend(dialog.last_provisional);
    }
    return true;
}

// A request without a To tag that repeats the first request of a dialog
// (same method, From tag and branch) arrived late, after its dialog moved
// on or ended: it is absorbed instead of starting a second call. The final
// response still owed its ACK goes out again.
bool sip_group::AbsorbRetransmission(const sip_msg& request, const std::string& callId,
                                     sip_dialog* sameCallId) {
    if (const sip_answered_requests::Answer* answer = m_answeredRequests.Match(callId, request)) {
        ResendText(answer->text, answer->addr, answer->port);
        return true;
    }
    if (request.HasIEValue(QZ_IE_SIP_TO_TAG, 0)) return false;
    if (request.IsInvite()) {
        sip_ended_invites::Entry* ended =
            m_endedInvites.Match(callId, request.IEValue(QZ_IE_SIP_FROM_TAG),
                                 request.IEValue(QZ_IE_SIP_VIA_BRANCH, 0));
        if (ended) {
            Resend(ended->unacknowledged_failure);
            return true;
        }
    }
    for (sip_dialog* dialog = sameCallId; dialog;
         dialog = sip_dialog_list::NextWithCallId(*dialog)) {
        // Our own request come back to us (a call to our own address) is no
        // peer's copy: it opens its own dialog and is served as a new call.
        if (dialog->direction == DLG_DIRECTION_SENT) continue;
        const sip_dialog_request& first = dialog->first_received;
        if (dialog->first_method != request.GetMethodCode() ||
            first.Value(sip_dialog_request::kFromTag) != request.IEValue(QZ_IE_SIP_FROM_TAG) ||
            first.ViaValue(QZ_IE_SIP_VIA_BRANCH, 0) != request.IEValue(QZ_IE_SIP_VIA_BRANCH, 0))
            continue;
        if (dialog->state == DLG_ESTABLISHING && dialog->direction == DLG_DIRECTION_RECEIVED &&
            dialog->last_status != 0)
            Resend(dialog->final_response);
        return true;
    }
    return false;
}

}  // namespace QZSIPAPI
