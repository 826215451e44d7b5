// The once-a-second dialog check: repeats of unanswered requests and of
// unacknowledged final responses, timeout events and the age limit.

#include <new>

#include "base/log.h"
#include "sipstack/sip_dialog_fields.h"
#include "sipstack/sip_group.h"

namespace QZSIPAPI {
namespace {

// Set, and more than `limit` seconds before now.
bool Older(int64_t time, int64_t now, int64_t limit) { return time != 0 && now - time > limit; }

bool TooOld(const sip_dialog& dialog, int64_t now) {
    const int64_t limit = dialog.OpenedByInvite() ? 21600 : 3600;
    return Older(dialog.last_activity, now, limit);
}

const char* StateName(int state) {
    switch (state) {
    case DLG_ESTABLISHING: return "DLG_ESTABLISHING";
    case DLG_CONNECTED: return "CONNECTED";
    default: return "IDLE";
    }
}

void LogTooOld(const sip_dialog& dialog) {
    QZAPI::WriteLog(1,
                    "%s Dialog(ConnID:%d CallID:%s) has been more than six hours! Remove from "
                    "list now.",
                    StateName(dialog.state), static_cast<int>(dialog.connection_id),
                    dialog.call_id.c_str());
}

}  // namespace

void sip_group::CheckDialogs(sip_pending_events& events, int64_t now) {
    QZAPI::CMutexLock lock(m_stackMutex);
    const size_t before = m_dialogs.Count();
    m_endedInvites.Expire(now);
    m_answeredRequests.Expire(now);
    m_drops.Report();
    m_dialogs.Walk([&](sip_dialog& dialog) {
        bool keep = true;
        if (TooOld(dialog, now)) {
            LogTooOld(dialog);
            keep = false;
        } else if (dialog.state == DLG_ESTABLISHING) {
            keep = CheckEstablishing(dialog, events, now);
        } else if (dialog.state == DLG_CONNECTED) {
            keep = CheckConnected(dialog, events, now);
        }
        if (!keep) ForgetDialog(dialog);
        return keep;
    });
    if (m_dialogs.Count() != before)
        QZAPI::WriteLog(4, "Dialog Count(in checking status):%d",
                        static_cast<int>(m_dialogs.Count()));
}

// The first rule that applies; false removes the dialog.
bool sip_group::CheckEstablishing(sip_dialog& dialog, sip_pending_events& events, int64_t now) {
    const sip_msg& sent = dialog.last_sent_request;
    // 7 s without any answer to an INVITE, or without a final one to a
    // REGISTER.
    const bool shortTimeout = (sent.IsInvite() && !dialog.answered) || sent.IsRegister();
    if (TimedOut(dialog, events, now, shortTimeout)) return false;
    if (RepeatUnanswered(dialog, now)) return true;
    if (!dialog.OpenedByInvite()) return true;
    return CheckFinalResponse(dialog, events, now);
}

// A final answer to the INVITE waits for its ACK; false removes the dialog.
bool sip_group::CheckFinalResponse(sip_dialog& dialog, sip_pending_events& events, int64_t now) {
    if (dialog.final_response_time == 0) return true;
    const bool ours = dialog.direction == DLG_DIRECTION_RECEIVED;
    if (ours && IsSuccessStatus(dialog.last_status)) {
        // Our 2xx is repeated until its ACK for 64*T1; then the dialog
        // counts as confirmed so the call can be ended with a BYE (RFC 3261
        // 13.3.1.4). 0x5708 tells the call.
        if (now - dialog.final_response_time >= kSuccessAckWaitSeconds) {
            dialog.state = DLG_CONNECTED;
            dialog.final_response_time = 0;
            QueueTimeout(events, QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_REMOTE, dialog,
                         dialog.first_received);
            return true;
        }
    } else if (Older(dialog.final_response_time, now, 8)) {
        // 0x5705: we owe the ACK; 0x5708: the peer does.
        if (ours) {
            QueueTimeout(events, QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_REMOTE, dialog,
                         dialog.first_received);
        } else {
            QueueTimeout(events, QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_APP, dialog,
                         dialog.first_request);
        }
        return false;
    }
    if (ours && now > dialog.final_response_time) Repeat(dialog, dialog.final_response, now);
    return true;
}

bool sip_group::CheckConnected(sip_dialog& dialog, sip_pending_events& events, int64_t now) {
    // 7 s without an answer to a BYE, or to an OPTIONS that asks whether
    // the peer is still there.
    const sip_msg& sent = dialog.last_sent_request;
    if (TimedOut(dialog, events, now, sent.IsBye() || sent.IsOptions())) return false;
    RepeatUnanswered(dialog, now);
    return true;
}

// 181 s without an answer from us (0x5704) or from the peer (0x5706), or 7 s
// for a request that may not wait that long; true when the event is queued.
bool sip_group::TimedOut(sip_dialog& dialog, sip_pending_events& events, int64_t now,
                         bool shortTimeout) {
    if (Older(dialog.request_received_time, now, 180)) {
        QueueTimeout(events, QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_APP, dialog,
                     dialog.LastReceivedRequest());
        return true;
    }
    if (Older(dialog.request_sent_time, now, 180) ||
        (shortTimeout && Older(dialog.request_sent_time, now, 6))) {
        QueueTimeout(events, QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_REMOTE, dialog,
                     dialog.last_sent_request);
        return true;
    }
    return false;
}

// Our request still waits for any answer: it is repeated when due. True
// while it waits.
bool sip_group::RepeatUnanswered(sip_dialog& dialog, int64_t now) {
    if (dialog.request_sent_time == 0 || now <= dialog.request_sent_time || dialog.answered)
        return false;
    Repeat(dialog, dialog.last_sent_request, now);
    return true;
}

// Repeats every R seconds counted from the last transmission, so a check
// that comes late does not skip a repeat.
bool sip_group::Repeat(sip_dialog& dialog, sip_msg& message, int64_t now) {
    return RepeatDue(dialog, now) && Resend(message) == 0;
}

bool sip_group::Repeat(sip_dialog& dialog, const sip_sent_text& sent, int64_t now) {
    return RepeatDue(dialog, now) && Resend(sent) == 0;
}

bool sip_group::RepeatDue(sip_dialog& dialog, int64_t now) {
    if (now - dialog.last_transmit_time < m_nRetransmitInterval) return false;
    dialog.last_transmit_time = now;
    return true;
}

void sip_group::QueueTimeout(sip_pending_events& events, uint32_t code,
                             const sip_dialog& dialog, const sip_msg& message) {
    sip_pending_event pending;
    pending.event.code = code;
    pending.event.connection_id = dialog.connection_id;
    try {
        pending.message = std::make_unique<sip_msg>();
        pending.message->Copy(message);
    } catch (const std::bad_alloc&) {
        pending.message.reset();  // dropped when taken
    }
    events.Push(std::move(pending));
}

void sip_group::QueueTimeout(sip_pending_events& events, uint32_t code,
                             const sip_dialog& dialog, const sip_dialog_request& request) {
    sip_msg message;
    try {
        request.Rebuild(message);
    } catch (const std::bad_alloc&) {
        sip_pending_event pending;  // no message: dropped when taken
        pending.event.code = code;
        pending.event.connection_id = dialog.connection_id;
        events.Push(std::move(pending));
        return;
    }
    QueueTimeout(events, code, dialog, message);
}

}  // namespace QZSIPAPI
