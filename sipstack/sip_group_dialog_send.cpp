// Completing outgoing messages from their dialogs and sending them.

#include "base/log.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_dialog_fields.h"
#include "sipstack/sip_group.h"
#include "sipstack/sip_helpers.h"
#include "sipstack/sip_identifiers.h"

namespace QZSIPAPI {
namespace {

std::string_view MethodOf(const sip_msg& request) {
    return request.IEValue(QZ_IE_SIP_REQUEST_LINE_METHOD);
}

// The CSeq number the message brings, else the dialog's raised by one.
uint32_t NextCSeq(const sip_msg& message, sip_dialog& dialog) {
    uint32_t number = 0;
    if (ParseCSeqNumber(message.IEValue(QZ_IE_SIP_CSEQ_NUMBER), number)) {
        dialog.cseq = number;
    } else {
        ++dialog.cseq;
    }
    return dialog.cseq;
}

// Our tag: the one the message brings, else a new one written into it.
void SettleLocalTag(sip_msg& message, uint32_t element, sip_dialog& dialog) {
    const std::string_view tag = message.IEValue(element);
    if (!tag.empty()) {
        dialog.local_tag = std::string(tag);
    } else {
        dialog.local_tag = MakeSipTag();
        message.PutIE(element, 0, dialog.local_tag);
    }
}

// The Call-ID of the request that opened the dialog.
void CopyDialogCallId(sip_msg& message, const sip_dialog& dialog) {
    if (dialog.direction == DLG_DIRECTION_RECEIVED) {
        CopyCallId(message, dialog.first_received);
    } else {
        CopyCallId(message, dialog.first_request);
    }
}

void StoreSent(sip_dialog& dialog, const sip_msg& request, int64_t now) {
    dialog.last_sent_request.Copy(request);
    dialog.request_sent_time = now;
    dialog.last_transmit_time = now;
    dialog.answered = false;
}

}  // namespace

int32_t sip_group::SendMessage(sip_msg& message, const char* destination, uint16_t port,
                               uint32_t connectionId) {
    QZAPI::CMutexLock lock(m_stackMutex);
    const uint32_t type = message.GetTypeCode();
    const bool request = SipTypeIsRequest(type);
    if (!request && !SipTypeIsResponse(type)) return -1;
    sip_dialog* dialog = m_dialogs.FindById(connectionId);
    if (!dialog) {
        if (request) return SendFirstRequest(message, destination, port, connectionId);
        return Deliver(message, destination, port, nullptr, nullptr, nullptr);
    }
    const bool own = dialog->direction == DLG_DIRECTION_SENT;
    if (dialog->state == DLG_ESTABLISHING) {
        if (request)
            return own ? SendInEstablishingOwn(message, destination, port, *dialog) : -1;
        return own ? -1 : SendResponseInEstablishing(message, destination, port, *dialog);
    }
    if (dialog->state == DLG_CONNECTED) {
        return request ? SendInConnected(message, destination, port, *dialog)
                       : SendResponseInConnected(message, destination, port, *dialog);
    }
    return -1;
}

// A request that opens a new exchange of ours.
int32_t sip_group::SendFirstRequest(sip_msg& message, const char* destination, uint16_t port,
                                    uint32_t connectionId) {
    const int64_t now = ClockNow();
    auto owned = std::make_unique<sip_dialog>();
    sip_dialog& dialog = *owned;
    dialog.connection_id = connectionId;
    dialog.cseq = DialogStartCSeq();
    dialog.state = DLG_ESTABLISHING;
    dialog.direction = DLG_DIRECTION_SENT;
    dialog.last_activity = now;
    WriteCSeq(message, NextCSeq(message, dialog), MethodOf(message));
    EnsureViaBranch(message);
    dialog.branch = std::string(message.IEValue(QZ_IE_SIP_VIA_BRANCH, 0));
    if (SipFullCallId(message).empty()) message.PutIE(QZ_IE_SIP_CALLID, 0, MakeCallId());
    dialog.call_id = SipFullCallId(message);
    SettleLocalTag(message, QZ_IE_SIP_FROM_TAG, dialog);
    dialog.remote_tag = std::string(message.IEValue(QZ_IE_SIP_TO_TAG));
    dialog.KeepFirstRequest(message);
    StoreSent(dialog, message, now);
    sip_dialog* added = m_dialogs.Add(std::move(owned));
    return Deliver(message, destination, port, nullptr, &added->first_request,
                   &added->last_sent_request);
}

// A request in an exchange we started that is not yet established: the
// ACK of its final response, a BYE, or the first request again (with
// credentials, for example).
int32_t sip_group::SendInEstablishingOwn(sip_msg& message, const char* destination,
                                         uint16_t port, sip_dialog& dialog) {
    const int64_t now = ClockNow();
    dialog.last_activity = now;
    if (message.IsBye()) {
        RemoveDialog(&dialog);
        return Deliver(message, destination, port, nullptr, nullptr, nullptr);
    }
    if (message.IsAck()) {
        WriteCSeq(message, dialog.cseq, MethodOf(message));
        CopyCallId(message, dialog.first_request);
        message.CopyViasFrom(dialog.first_request);
        WriteTag(message, QZ_IE_SIP_FROM_TAG, dialog.local_tag);
        WriteTag(message, QZ_IE_SIP_TO_TAG, dialog.remote_tag);
        // A 2xx is checked first: when it crossed our CANCEL the call is up.
        const int finalStatus = dialog.last_status;
        if (IsSuccessStatus(finalStatus)) {
            dialog.state = DLG_CONNECTED;
            dialog.final_response_time = 0;
            return Deliver(message, destination, port, nullptr, nullptr, nullptr);
        }
        if (dialog.last_sent_request.IsCancel() || IsFailureStatus(finalStatus))
            RemoveDialog(&dialog);
        return Deliver(message, destination, port, nullptr, nullptr, nullptr);
    }
    WriteCSeq(message, NextCSeq(message, dialog), MethodOf(message));
    CopyCallId(message, dialog.first_request);
    message.CopyViasFrom(dialog.first_request);  // the branch stays the same
    SettleLocalTag(message, QZ_IE_SIP_FROM_TAG, dialog);
    if (message.HasIEValue(QZ_IE_SIP_TO_TAG, 0))
        dialog.remote_tag = std::string(message.IEValue(QZ_IE_SIP_TO_TAG));
    dialog.KeepFirstRequest(message);
    StoreSent(dialog, message, now);
    return Deliver(message, destination, port, nullptr, &dialog.first_request,
                   &dialog.last_sent_request);
}

int32_t sip_group::SendInConnected(sip_msg& message, const char* destination, uint16_t port,
                                   sip_dialog& dialog) {
    const int64_t now = ClockNow();
    dialog.last_activity = now;
    const bool ack = message.IsAck();
    if (!ack) ++dialog.cseq;
    WriteCSeq(message, dialog.cseq, MethodOf(message));
    CopyDialogCallId(message, dialog);
    EnsureViaBranch(message);
    WriteTag(message, QZ_IE_SIP_FROM_TAG, dialog.local_tag);
    WriteTag(message, QZ_IE_SIP_TO_TAG, dialog.remote_tag);
    if (ack) {
        // An ACK is never repeated by the stack.
        dialog.final_response_time = 0;
        dialog.last_sent_request.Copy(message);
    } else {
        StoreSent(dialog, message, now);
    }
    return Deliver(message, destination, port, nullptr, &dialog.last_sent_request, nullptr);
}

// A response in an exchange the peer started. After a CANCEL the INVITE
// still owes its final response: a failure status answers the INVITE (with
// its CSeq and Vias) and is repeated until the ACK; a 2xx answers the
// CANCEL (RFC 3261 9.2).
int32_t sip_group::SendResponseInEstablishing(sip_msg& message, const char* destination,
                                              uint16_t port, sip_dialog& dialog) {
    const int64_t now = ClockNow();
    const int status = message.GetStatusCode();
    dialog.last_activity = now;
    const bool inviteDialog = dialog.OpenedByInvite();
    const bool cancelled = inviteDialog && dialog.LastReceivedRequest().IsCancel();
    const sip_dialog_request& answered = cancelled && !IsSuccessStatus(status)
                                             ? dialog.first_received
                                             : dialog.LastReceivedRequest();
    CopyCallId(message, answered);
    answered.CopyViasTo(message);
    PutValueOrClear(message, QZ_IE_SIP_FROM_TAG, answered.Value(sip_dialog_request::kFromTag));
    CopyCSeq(message, answered);
    if (status != 100) {
        const std::string_view tag = message.IEValue(QZ_IE_SIP_TO_TAG);
        if (!tag.empty()) {
            dialog.local_tag = std::string(tag);
        } else if (dialog.local_tag.empty()) {
            dialog.local_tag = MakeSipTag();
        }
        WriteTag(message, QZ_IE_SIP_TO_TAG, dialog.local_tag);
    }
    if (IsProvisionalStatus(status)) {
        if (status == 100) {
            if (dialog.trying_sent) return 0;
            dialog.trying_sent = true;
        }
        if (!answered.IsInvite()) return Deliver(message, destination, port, &answered, nullptr, nullptr);
        return Deliver(message, destination, port, &answered, nullptr, nullptr,
                       &dialog.last_provisional);
    }
    // A non-INVITE exchange ends with its final response.
    if (!inviteDialog) return DeliverAndRemove(message, destination, port, answered, dialog);
    if (answered.IsInvite()) {
        dialog.last_status = status;
        dialog.request_received_time = 0;
        dialog.final_response_time = now;
        dialog.last_transmit_time = now;
        return Deliver(message, destination, port, &answered, nullptr, nullptr,
                       &dialog.final_response);
    }
    return Deliver(message, destination, port, &answered, nullptr, nullptr);
}

int32_t sip_group::SendResponseInConnected(sip_msg& message, const char* destination,
                                           uint16_t port, sip_dialog& dialog) {
    const int64_t now = ClockNow();
    dialog.last_activity = now;
    const sip_dialog_request& answered = dialog.LastReceivedRequest();
    CopyCallId(message, answered);
    answered.CopyViasTo(message);
    PutValueOrClear(message, QZ_IE_SIP_TO_TAG, answered.Value(sip_dialog_request::kToTag));
    PutValueOrClear(message, QZ_IE_SIP_FROM_TAG, answered.Value(sip_dialog_request::kFromTag));
    CopyCSeq(message, answered);
    dialog.request_received_time = 0;
    if (answered.IsInvite()) {
        dialog.final_response_time = now;
    } else if (answered.IsBye() && message.GetStatusCode() == 200) {
        return DeliverAndRemove(message, destination, port, answered, dialog);
    }
    return Deliver(message, destination, port, &answered, nullptr, nullptr);
}

int32_t sip_group::SendCancel(sip_msg& cancel, const char* destination, uint16_t port,
                              uint32_t newConnectionId, uint32_t inviteConnectionId) {
    QZAPI::CMutexLock lock(m_stackMutex);
    if (!cancel.IsCancel()) return -1;
    sip_dialog* dialog = m_dialogs.FindById(inviteConnectionId);
    // A CANCEL is only possible once the INVITE has a provisional answer.
    if (!dialog || dialog->state != DLG_ESTABLISHING ||
        dialog->direction != DLG_DIRECTION_SENT ||
        !IsProvisionalStatus(dialog->last_status))
        return -1;
    sip_destination to;
    if (destination && *destination) {
        to = GivenDestination(destination, port);
    } else if (!UriDestination(cancel.IEValue(QZ_IE_SIP_REQUEST_LINE_URI), to)) {
        return -1;
    }
    const int64_t now = ClockNow();
    WriteCSeq(cancel, dialog->cseq, MethodOf(cancel));
    cancel.CopyViasFrom(dialog->first_request);
    CopyCallId(cancel, dialog->first_request);
    WriteTag(cancel, QZ_IE_SIP_FROM_TAG, dialog->local_tag);
    dialog->remote_tag.clear();
    m_dialogs.ChangeId(dialog, newConnectionId);
    dialog->last_activity = now;
    StoreSent(*dialog, cancel, now);
    return DeliverTo(cancel, to, &dialog->last_sent_request, nullptr);
}

// Must be called under the stack mutex. The caller's destination wins;
// otherwise a request follows its Route or Request-URI and a response goes
// back where the request it answers came from.
bool sip_group::ChooseDestination(const sip_msg& message, const char* destination,
                                  uint16_t port, const sip_dialog_request* answered,
                                  sip_destination& to) const {
    if (destination && *destination) {
        to = Given(destination, port);
        return true;
    }
    if (message.GetMethodCode() != 0) return RequestDestination(message, to);
    return answered ? ResponseDestination(*answered, to) : ResponseDestination(message, to);
}

// Must be called under the stack mutex.
sip_destination sip_group::Given(const char* destination, uint16_t port) const {
    if (m_givenAddr != 0 && m_givenText == destination)
        return GivenDestination(destination, port, m_givenAddr);
    sip_destination to = GivenDestination(destination, port);
    m_givenText = destination;
    m_givenAddr = to.addr;
    return to;
}

int32_t sip_group::Deliver(sip_msg& message, const char* destination, uint16_t port,
                           const sip_dialog_request* answered, sip_msg* stored1,
                           sip_msg* stored2, sip_sent_text* kept) {
    if (kept) *kept = sip_sent_text();
    sip_destination to;
    if (!ChooseDestination(message, destination, port, answered, to)) return -1;
    return DeliverTo(message, to, stored1, stored2, kept);
}

// The dialog goes before the message leaves; its destination is taken
// from the answered request first, and the answer is kept for the
// request's copies as it is encoded for the send.
int32_t sip_group::DeliverAndRemove(sip_msg& message, const char* destination, uint16_t port,
                                    const sip_dialog_request& answered, sip_dialog& dialog) {
    sip_destination to;
    const bool known = ChooseDestination(message, destination, port, &answered, to);
    if (!known || to.addr == 0) {
        // No address yet (a host name is resolved at the send): not kept.
        RemoveDialog(&dialog);
        return known ? DeliverTo(message, to, nullptr, nullptr) : -1;
    }
    std::string text;
    if (message.Encode(text) != 0 || text.empty()) {
        RemoveDialog(&dialog);
        return -1;
    }
    RememberAnswer(answered, dialog, text, to);
    RemoveDialog(&dialog);
    LogDialogCount("sending");
    return SendEncoded(message, std::move(text), to.addr, to.port, to.host.c_str());
}

// The answered request is one of the dialog's: their Call-IDs are one.
void sip_group::RememberAnswer(const sip_dialog_request& answered, const sip_dialog& dialog,
                               std::string text, const sip_destination& to) {
    if (to.addr == 0 || answered.IsInvite() || answered.IsAck()) return;
    m_answeredRequests.Remember(answered, dialog.call_id, std::move(text), to.addr, to.port,
                                ClockNow());
}

// Sends, then gives the stored copies the address the message went to, so
// a repeat goes the same way.
int32_t sip_group::DeliverTo(sip_msg& message, const sip_destination& to, sip_msg* stored1,
                             sip_msg* stored2, sip_sent_text* kept) {
    LogDialogCount("sending");
    std::string* encoded = nullptr;
    if (kept) {
        *kept = sip_sent_text();
        encoded = &kept->text;
    }
    const int32_t result =
        to.addr != 0 ? SendToAddress(message, to.addr, to.port, to.host.c_str(), encoded)
                     : SendTo(message, to.host.c_str(), to.port, encoded);
    if (result != 0) return result;
    for (sip_msg* stored : {stored1, stored2})
        if (stored) stored->SetAddresses(0, 0, message.m_dstAddr, message.m_dstPort);
    if (kept) {
        kept->addr = message.m_dstAddr;
        kept->port = message.m_dstPort;
    }
    return 0;
}

void sip_group::LogDialogCount(const char* when) const {
    if (!QZAPI::LogLevelEnabled(4)) return;  // asked on every message
    QZAPI::WriteLog(4, "Dialog Count(in %s):%d", when, static_cast<int>(m_dialogs.Count()));
}

}  // namespace QZSIPAPI
