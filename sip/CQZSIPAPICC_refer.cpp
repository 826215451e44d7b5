// A REFER from the peer (RFC 3515): checked, accepted with 202 and reported
// by NOTIFYs with a sipfrag (RFC 3420), then carried out by placing the
// referred call: on this channel once the call is over (blind), or at once
// on another channel with the Replaces the Refer-To named (attended). The
// referred call goes out with our identity, so only a confirmed dialog may
// ask for it (the event handler sees to that), only a sip or sips target
// with a host is taken, and a chain of REFERs and redirects stops after a
// few hops. A refused REFER is answered and leaves the call as it was.
#include <string>

#include "base/config.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPServer.h"
#include "sip/QZSIPServerSettings.h"
#include "sip/refer_to.h"
#include "sip/sip_invite_fields.h"
#include "sip/target_resolver.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"
#include "telephony/ChannelPairLock.h"

namespace QZSIPAPI {

namespace {

// Reservation of the channel that places an attended transfer's call.
constexpr uint32_t kReferredCallMask = 16;

} // namespace

int32_t CQZSIPAPICC::AnswerCurrentRequest(int32_t code, const char* reason) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_pIncomingMsg) return 0;
    const InviteFields& f = IncomingFields();
    return SendSIPResponse(*m_pIncomingMsg, code, reason, f.via, f.callId, f.to, f.from,
                           m_szContact, false, QZ_SDP_SENDRECV)
                   .ok()
               ? 1
               : 0;
}

int32_t CQZSIPAPICC::OnRefer(CQZSIPGroup* group) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_pIncomingMsg) return 0;
    const sip_msg& refer = *m_pIncomingMsg;
    const std::string referTo(refer.IEValue(QZ_IE_SIP_REFER_TO));
    WriteLog(QZAPI::QZ_LOG_DETAIL, "CQZSIPAPICC::OnRefer Refer-To: %s", referTo.c_str());
    if (IsAutoTransferCall() == 0) return AnswerCurrentRequest(488, "Not Acceptable Here");
    ReferToTarget target;
    switch (ReadReferTo(referTo, target)) {
    case ReferToVerdict::kMalformed:
        WriteLog(QZAPI::QZ_LOG_WARNING, "Refused a REFER with an unreadable Refer-To.");
        return AnswerCurrentRequest(400, "Bad Request");
    case ReferToVerdict::kRefused:
        WriteLog(QZAPI::QZ_LOG_WARNING, "Refused a REFER to a target without a host.");
        return AnswerCurrentRequest(403, "Forbidden");
    case ReferToVerdict::kAccepted: break;
    }
    if (m_nRedirectHops >= kMaxRedirectHops) {
        WriteLog(QZAPI::QZ_LOG_WARNING, "Transferred or redirected %d times: %s is not followed.",
                 m_nRedirectHops, target.target.c_str());
        return AnswerCurrentRequest(403, "Forbidden");
    }
    const InviteFields f = ReadInviteFields(refer);
    m_szTransferTarget = target.target;
    m_szTransferFrom = f.to;
    m_szReferredBy = f.contact;
    m_sReplacesCID = target.replaces.callId;
    m_szReplacesToTag = target.replaces.toTag;
    m_szReplacesFromTag = target.replaces.fromTag;
    m_nReferMode = target.HasReplaces() ? 2 : 1;
    OnCallTransfering(m_szTransferTarget.c_str(), m_sReplacesCID.c_str(),
                      m_szReplacesFromTag.c_str(), m_szReplacesToTag.c_str());
    if (!SendSIPResponse(refer, 202, "Accepted", f.via, f.callId, f.to, f.from, m_szContact,
                         false, QZ_SDP_SENDRECV)
             .ok()) {
        WriteLog(QZAPI::QZ_LOG_ERROR,
                 "Error: Failed to send SIP '202' message when received a refer message for "
                 "transfering!");
        ClearReferredCall();
        return 0;
    }
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Accepted transfering!");
    SetSIPState(QZ_SIPCC_REFER_RECEIVED);
    SendSIPNotify(group, "refer", "active;expires=60", "SIP/2.0", "100", "Trying");
    if (m_nReferMode == 1)
        SendSIPNotify(group, "refer", "terminated;reason=noresource", "SIP/2.0", "200", "OK");
    if (QZAPI::GetConfigInt("qzsrv.sip.set.refer.addr", 1) == 0) {
        // Accepted and reported, but the host places the call, if any.
        ClearReferredCall();
        m_nReferMode = 1;
        return 1;
    }
    ++m_nRedirectHops;
    return 1;
}

int32_t CQZSIPAPICC::SendSIPNotify(CQZSIPGroup* /*group*/, const char* event, const char* state,
                                   const char* version, const char* code, const char* reason) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
    const SIPSendResult sent = SendInDialog(
        "NOTIFY",
        {{QZ_IE_SIP_EVENT, text(event)},
         {QZ_IE_SIP_SUBSCRIPTION_STATE, text(state)},
         {QZ_IE_SIP_FRAG_SIP_VERSION, text(version)},
         {QZ_IE_SIP_FRAG_SIP_CODE, text(code)},
         {QZ_IE_SIP_FRAG_SIP_CODE_TXT, text(reason)}});
    if (!sent.ok()) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to send NOTIFY, connection ID is %d",
                 GetConnectionId());
        return 0;
    }
    SetSIPState(QZ_SIPCC_NOTIFY_SENT);
    return 1;
}

int32_t CQZSIPAPICC::SendReferNotifyDone(CQZSIPGroup* group, int32_t mode) {
    return SendReferNotifyResult(group, mode, 200, "OK");
}

int32_t CQZSIPAPICC::SendReferNotifyResult(CQZSIPGroup* group, int32_t mode, int32_t code,
                                           const char* reason) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    const std::string status = std::to_string(code);
    if (SendSIPNotify(group, "refer", "terminated;reason=noresource", "SIP/2.0", status.c_str(),
                      reason) == 0) {
        SetSIPState(QZ_SIPCC_CONNECTED);
        return 0;
    }
    // Its answer brings the call back to connected (mode 0: the referred
    // call failed, 1: it was answered).
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Final NOTIFY %d %s (mode %d).", code, reason, mode);
    SetSIPState(QZ_SIPCC_FINAL_NOTIFY_SENT);
    return 1;
}

void CQZSIPAPICC::NotifyTransferSource(int32_t mode, int32_t code, const std::string& reason) {
    CQZSIPAPICC* source = m_pTransferSourceCC;
    if (source == nullptr) return;
    m_pTransferSourceCC = nullptr;
    ClearReplaces();
    QZAPI::ChannelPairLock lock(GetOwnerChannel(), source->GetOwnerChannel());
    // Only into the call that referred us: the source channel may carry
    // another call by now.
    const int32_t state = source->GetSIPState();
    if (source->GetConnectionId() != m_nTransferSourceConnection ||
        (state != QZ_SIPCC_NOTIFY_OK && state != QZ_SIPCC_NOTIFY_SENT)) {
        WriteLog(QZAPI::QZ_LOG_DETAIL, "The referring call is gone; no final NOTIFY.");
        return;
    }
    if (mode == 1) {
        source->SendReferNotifyDone(GetSIPGroup(), 1);
        return;
    }
    const bool failure = code >= 300 && code <= 699;
    source->SendReferNotifyResult(GetSIPGroup(), 0, failure ? code : 503,
                                  failure && !reason.empty() ? reason.c_str()
                                                             : "Service Unavailable");
}

// Places the pending redirected or referred call once it is due. This runs
// under locks: a target host that wants a look-up is looked up off them
// first, and the call is placed from the server thread afterwards (0 now).
int32_t CQZSIPAPICC::MakeReferredCall() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (m_szTransferTarget.empty() || IsAutoTransferCall() == 0) {
        ClearReferredCall();
        return 0;
    }
    if (!TargetsReadyOrResolve({m_szTransferTarget, GetSettings().outboundViaProxy},
                               [this] { DialReferredTarget(); })) {
        WriteLog(QZAPI::QZ_LOG_DETAIL, "Looking up %s before it is called.",
                 m_szTransferTarget.c_str());
        return 0;
    }
    return DialReferredTarget();
}

int32_t CQZSIPAPICC::DialReferredTarget() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (m_szTransferTarget.empty()) return 0;
    if (m_nReferMode != 2 && GetStatus() != QZAPI::QZ_CALL_IDLE) {
        // The channel took another call while the target was looked up.
        ClearReferredCall();
        return 0;
    }
    const std::string from = m_szTransferFrom;
    const std::string target = m_szTransferTarget;
    if (m_nReferMode != 2) {
        ClearReferredCall();
        return PlaceReferredCall(from, target);
    }
    // Reserving tries every channel's mutex: not with ours held.
    CQZSIPServer* server = GetSIPServer();
    QZAPI::CMutex* own = GetChannelMutex();
    const int32_t depth = own->ReleaseAll();
    auto* channel = dynamic_cast<CQZSIPAPIChan*>(
        server != nullptr ? server->ReserveChannel(CQZSIPServer::kSIPBoardKind, kReferredCallMask)
                          : nullptr);
    own->Reacquire(depth);
    CQZSIPAPICC* other = channel != nullptr ? channel->GetSIPCallControl() : nullptr;
    if (other != nullptr && (other == this || m_szTransferTarget != target)) {
        // Another road took this call meanwhile.
        if (other != this) other->SetStatus(QZAPI::QZ_CALL_IDLE);
        return 0;
    }
    if (other == nullptr) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "No free channel for the referred call to %s.",
                 target.c_str());
        ClearReferredCall();
        SendReferNotifyResult(GetSIPGroup(), 0, 503, "Service Unavailable");
        return 0;
    }
    QZAPI::ChannelPairLock pair(GetOwnerChannel(), other->GetOwnerChannel());
    other->m_pTransferSourceCC = this;
    other->m_nTransferSourceConnection = GetConnectionId();
    other->m_sReplacesCID = m_sReplacesCID;
    other->m_szReplacesToTag = m_szReplacesToTag;
    other->m_szReplacesFromTag = m_szReplacesFromTag;
    other->m_szReferredBy = m_szReferredBy;
    other->m_nRedirectHops = m_nRedirectHops;
    ClearReferredCall();
    const int32_t placed = other->PlaceReferredCall(from, target);
    if (placed == 0 && other->m_pTransferSourceCC == this) {
        other->m_pTransferSourceCC = nullptr;
        SendReferNotifyResult(GetSIPGroup(), 0, 503, "Service Unavailable");
    }
    return placed;
}

int32_t CQZSIPAPICC::PlaceReferredCall(const std::string& from, const std::string& target) {
    m_bPlacingRedirect = true;
    const int32_t placed = MakeCall(from.c_str(), target.c_str());
    m_bPlacingRedirect = false;
    return placed;
}

void CQZSIPAPICC::ClearReferredCall() {
    m_szTransferTarget.clear();
    m_szTransferFrom.clear();
    m_szReferredBy.clear();
    m_nReferMode = 0;
    if (m_pTransferSourceCC == nullptr) ClearReplaces();
}

} // namespace QZSIPAPI
