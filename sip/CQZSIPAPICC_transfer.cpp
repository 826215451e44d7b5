// Transfer by us (RFC 3515): a REFER to the peer, blind or attended (the
// partner call's dialog as Replaces, RFC 3891), and the NOTIFYs that report
// how the peer's referred call went. A success ends our call; a failure, or
// a REFER the peer refuses, leaves it up. A call still offered has no
// dialog to refer in: its INVITE goes on through the built-in proxy.
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPServer.h"
#include "sip/refer_to.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"
#include "telephony/ChannelPairLock.h"
#include "telephony/qz_call_status.h"

namespace QZSIPAPI {

namespace {

// How long a REFER waits for its final NOTIFY when the peer names no
// expiry: a blind transfer would otherwise stay in progress for ever.
constexpr int32_t kReferGuardMs = 60000;

// "<sip:...>" unchanged, a "sip:" or "sips:" URI in angle brackets, a bare
// "user@host" as a sip URI.
std::string TransferTargetOf(const char* target) {
    const std::string text = target != nullptr ? target : "";
    if (text.empty() || text.front() == '<') return text;
    if (QZAPI::EqualsNoCaseAscii(std::string_view(text).substr(0, 4), "sip:") ||
        QZAPI::EqualsNoCaseAscii(std::string_view(text).substr(0, 5), "sips:"))
        return "<" + text + ">";
    return "<sip:" + text + ">";
}

// The expiry in ms of an "active;expires=N" Subscription-State; 0 when it
// names none.
int32_t ExpiresMs(std::string_view state) {
    const size_t at = state.find("expires=");
    if (at == std::string_view::npos) return 0;
    int64_t seconds = 0;
    for (char c : state.substr(at + 8)) {
        if (c < '0' || c > '9') break;
        seconds = seconds * 10 + (c - '0');
        if (seconds > 86400) return 0;
    }
    return static_cast<int32_t>(seconds * 1000);
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// An incoming call not yet answered: 100 or 180 sent, or neither yet (the
// host may act on the Offered line before the server thread rang).
bool IsUnansweredOffer(int32_t sipState, int32_t status) {
    return sipState == QZ_SIPCC_TRYING_SENT || sipState == QZ_SIPCC_RINGING_SENT ||
           (sipState == QZ_SIPCC_NONE && status == QZAPI::QZ_CALL_OFFERED);
}

} // namespace

QZReplacesValue CQZSIPAPICC::DialogAsReplaces() const {
    // Our From tag is ours when we called, else the To tag is.
    const std::string localTag = IsAnswered() ? GetFromTag() : GetToTag();
    const std::string remoteTag = IsAnswered() ? GetToTag() : GetFromTag();
    return QZReplacesValue{GetCallID(), remoteTag, localTag};
}

SIPSendResult CQZSIPAPICC::SendInDialog(const char* method, const SIPExtraValues& extra,
                                        bool withSDP, int32_t direction) {
    const InDialogTarget to = GetInDialogTarget();
    return SendSIPRequest(method, to.local, to.remote, to.uri, m_szContact, withSDP, direction,
                          nullptr, 0, &extra);
}

int32_t CQZSIPAPICC::TransferCall(const char* target, int32_t channel) {
    CQZSIPAPICC* partner = channel >= 0 ? FindCallControl(channel) : nullptr;
    if (channel >= 0 && (partner == nullptr || partner == this)) return 0;
    if (IsUnansweredOffer(m_nSIPState, GetStatus())) return HandOfferedCallToProxy(target);
    QZAPI::ChannelPairLock lock(GetOwnerChannel(),
                                partner != nullptr ? partner->GetOwnerChannel() : nullptr);
    const int32_t state = m_nSIPState;
    const bool inDialog = state == QZ_SIPCC_CONNECTED || state == QZ_SIPCC_HELD ||
                          (state == QZ_SIPCC_REFER_SENT && m_nAuthKind != QZ_AUTH_NONE);
    if (!inDialog) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Cannot transfer a call at this status.  ID:%d",
                 GetConnectionId());
        return 0;
    }
    return SendSIPRefer(GetSIPGroup(), TransferTargetOf(target).c_str(), partner);
}

int32_t CQZSIPAPICC::HandOfferedCallToProxy(const char* target) {
    CQZSIPServer* server = GetSIPServer();
    const std::string text = target != nullptr ? target : "";
    if (server == nullptr || GetSettings().IsPhoneModel() || text.empty()) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Cannot hand an offered call to the proxy.  ID:%d",
                 GetConnectionId());
        return 0;
    }
    // The proxy runs under the server mutex, which goes before the channel's.
    QZAPI::CMutexLock serverLock(server->GetServerMutex());
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!IsUnansweredOffer(m_nSIPState, GetStatus()) || !m_pIncomingMsg ||
        !m_pIncomingMsg->IsInvite()) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Cannot transfer a call at this status.  ID:%d",
                 GetConnectionId());
        return 0;
    }
    const sip_msg& invite = *m_pIncomingMsg;
    const SipUriParts to = SplitSipAddress(invite.IEValue(QZ_IE_SIP_TO));
    if (to.host.empty() || server->FindProxySiteByDomain(to.host) == nullptr) {
        // Nothing was sent: the host may still answer or refuse the call.
        WriteLog(QZAPI::QZ_LOG_ERROR, "No proxy site serves %s: the call stays offered.  ID:%d",
                 to.host.c_str(), GetConnectionId());
        return 0;
    }
    // A routing instruction ("|") goes as the host wrote it; wrapping it
    // would spoil its last element.
    const std::string routed = text.find('|') != std::string::npos ? text : TransferTargetOf(target);
    if (m_Media.m_pRTPSession) StopRTPSession();
    const int result = server->TransferToProxy(static_cast<uint32_t>(GetConnectionId()), invite,
                                               GetSIPGroup(), routed, GetRemoteIP(),
                                               GetRemotePort());
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Handed the offered call to the proxy for %s.  ID:%d",
             routed.c_str(), GetConnectionId());
    // The proxy routed the INVITE or answered it: the call is no longer ours.
    ResetCallInfo();
    return result;
}

int32_t CQZSIPAPICC::SendSIPRefer(CQZSIPGroup* /*group*/, const char* target,
                                  CQZSIPAPICC* partner) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    // Without a target the last REFER goes again (a challenge answered),
    // Replaces and all.
    std::string referTo = m_sSentReferTo;
    if (target != nullptr) {
        QZReplacesValue replaces;
        if (partner != nullptr) replaces = partner->DialogAsReplaces();
        if (partner != nullptr && !replaces.IsComplete()) {
            WriteLog(QZAPI::QZ_LOG_ERROR, "The partner call has no dialog to replace.");
            return 0;
        }
        referTo = BuildReferTo(target, partner != nullptr ? &replaces : nullptr);
        m_pDestTransferChanCC = partner;
    }
    if (referTo.empty()) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "The transfer target has no host: %s",
                 target != nullptr ? target : "");
        return 0;
    }
    WriteLog(QZAPI::QZ_LOG_DETAIL, "****CQZSIPAPICC::SendSIPRefer m_pDestTransferChanCC is %d****",
             m_pDestTransferChanCC != nullptr ? m_pDestTransferChanCC->GetChannelNumber() : -1);
    std::string local;
    std::string remote;
    GetDialogParties(local, remote);
    const size_t open = local.find("<sip:");
    const std::string referredBy = open != std::string::npos ? local.substr(open) : local;
    const SIPSendResult sent = SendInDialog(
        "REFER", {{QZ_IE_SIP_REFER_TO, referTo}, {QZ_IE_SIP_REFERRED_BY, referredBy}});
    if (!sent.ok()) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to send REFER, connection ID is %d",
                 GetConnectionId());
        return 0;
    }
    SetSIPState(QZ_SIPCC_REFER_SENT);
    m_sSentReferTo = referTo;
    StartStateTimer(kReferGuardMs);
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Sent REFER to %s.  ID:%d ...", referTo.c_str(),
             GetConnectionId());
    return 1;
}

int32_t CQZSIPAPICC::OnReferNotify(CQZSIPGroup* /*group*/) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_pIncomingMsg) return 0;
    const sip_msg& notify = *m_pIncomingMsg;
    const std::string event(notify.IEValue(QZ_IE_SIP_EVENT));
    const std::string state(notify.IEValue(QZ_IE_SIP_SUBSCRIPTION_STATE));
    const std::string code(notify.IEValue(QZ_IE_SIP_FRAG_SIP_CODE));
    const std::string reason(notify.IEValue(QZ_IE_SIP_FRAG_SIP_CODE_TXT));
    WriteLog(QZAPI::QZ_LOG_DETAIL, "CQZSIPAPICC::OnReferNotify %s, %s, %s, %s", event.c_str(),
             state.c_str(), code.c_str(), reason.c_str());
    // The package name before any parameter (RFC 6665 section 8.2.1).
    std::string_view package(event);
    package = package.substr(0, package.find(';'));
    while (!package.empty() && package.back() == ' ') package.remove_suffix(1);
    if (!QZAPI::EqualsNoCaseAscii(package, "refer")) {
        AnswerCurrentRequest(488, "Not Acceptable Here");
        return 0;
    }
    AnswerCurrentRequest(200, "OK");
    const int32_t status = std::atoi(code.c_str());
    const bool terminated = Contains(state, "terminated");
    if (status >= 100 && status < 200) {
        if (Contains(state, "active")) {
            const int32_t ms = ExpiresMs(state);
            if (ms > 0) StartStateTimer(ms);
        }
        return 1;
    }
    if (status >= 200 && status < 300 && (m_pDestTransferChanCC == nullptr || terminated)) {
        // The peer reached the target: our part of the call is over.
        StopStateTimer();
        m_pDestTransferChanCC = nullptr;
        SetSIPState(QZ_SIPCC_CONNECTED);
        WriteLog(QZAPI::QZ_LOG_DETAIL, "Transfer succeeded.  ID:%d", GetConnectionId());
        DisconnectByState();
        return 1;
    }
    if (status >= 300) {
        // The target could not be reached: the call stays with us.
        StopStateTimer();
        SetSIPState(QZ_SIPCC_CONNECTED);
        WriteLog(QZAPI::QZ_LOG_WARNING, "Transfer failed with %d %s.  ID:%d", status,
                 reason.c_str(), GetConnectionId());
    }
    return 1;
}

} // namespace QZSIPAPI
