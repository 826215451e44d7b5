// Incoming calls: a new INVITE is offered to the host (or to the auto
// switches), answered with 100, 180, 183 or 200, and connected by its ACK.
// Replaces (RFC 3891) is honoured only for an exact match of Call-ID and
// both tags on one of our confirmed dialogs; anything else is an ordinary
// offered call.
#include <string>

#include "base/sip_address.h"
#include "media/audio/CQZAudioControl.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPServer.h"
#include "sip/QZReplacesValue.h"
#include "sip/QZSIPServerSettings.h"
#include "sip/sdp_reading.h"
#include "sip/sip_invite_fields.h"
#include "sip/sip_offer_warning.h"
#include "sipstack/sip_helpers.h"
#include "sipstack/sip_msg.h"
#include "telephony/CQZAudioControlInterface.h"
#include "telephony/CQZChannel.h"
#include "telephony/ChannelPairLock.h"

namespace QZSIPAPI {

namespace {

// Takes an incoming call from its stored INVITE to the connected state, one step per method, with
// the channel mutex held during the step. OnOffered copies the dialog identifiers, the Replaces
// value, the account and the media addresses out of m_pIncomingMsg. OnAlerting answers at once
// when the Replaces value names one of our calls and otherwise leaves the call to the base class.
// Answer reads the offer, starts RTP and sends the 200, while SendSessionProgress can open the
// media earlier with a 183. OnConnAck completes the connection, and the replaced call is hung up
// there, after the new one is up.
bool UsesRFC2833(const QZSIPServerSettings& settings) {
    return settings.dtmfMethod == 2 || settings.dtmfMethod == 3;
}

// User and host of a party text ("Name <sip:user@host:port>").
void PartyUserHost(const std::string& party, std::string& user, std::string& host) {
    std::string_view u, h, p;
    user.clear();
    host.clear();
    // Both outputs are already empty here, so a caller can test host alone to learn that the text
    // held no usable address.
    if (SipSplitUri(party, &u, &h, &p) == 0) return;
    user = std::string(u);
    host = std::string(h);
}

} // namespace

// Finds the channel by Call-ID first and then lets MatchesReplaces compare the state and both
// tags. An incomplete value, a missing server, a channel of another kind and a mismatch all give
// nullptr, which callers treat as nothing to replace.
CQZSIPAPICC* CQZSIPAPICC::FindReplacedCall() const {
    const QZReplacesValue wanted{m_sReplacesCID, m_szReplacesToTag, m_szReplacesFromTag};
    if (!wanted.IsComplete()) return nullptr;
    CQZSIPServer* server = GetSIPServer();
    QZAPI::CQZChannel* channel =
        server != nullptr ? server->FindChannelByCallID(wanted.callId.c_str()) : nullptr;
    auto* sipChannel = dynamic_cast<CQZSIPAPIChan*>(channel);
    CQZSIPAPICC* other = sipChannel != nullptr ? sipChannel->GetSIPCallControl() : nullptr;
    // A call must not replace itself, or OnConnAck could disconnect the very call it has just
    // connected.
    if (other == nullptr || other == this) return nullptr;
    // The comparison reads the other call's state and tags, so both channels are locked for it.
    QZAPI::ChannelPairLock lock(GetOwnerChannel(), other->GetOwnerChannel());
    return other->MatchesReplaces(wanted) ? other : nullptr;
}

// The second half of the state test is a range, so it depends on the order of the state values: a
// state added between QZ_SIPCC_REINVITE_RECEIVED and QZ_SIPCC_FINAL_NOTIFY_SENT counts as
// confirmed too.
bool CQZSIPAPICC::MatchesReplaces(const QZReplacesValue& value) const {
    // Only a dialog that is up (RFC 3891 section 3; early dialogs of ours
    // are not offered for replacement).
    const bool confirmed =
        m_nSIPState == QZ_SIPCC_CONNECTED ||
        (m_nSIPState >= QZ_SIPCC_REINVITE_RECEIVED && m_nSIPState <= QZ_SIPCC_FINAL_NOTIFY_SENT);
    if (!confirmed) return false;
    // The to-tag names the replaced dialog's local tag, the from-tag its
    // remote tag: which of From and To is ours depends on who called.
    const std::string localTag = IsAnswered() ? GetFromTag() : GetToTag();
    // SendFirstInvite sets the answered flag to true and Answer sets it to false, so true here
    // marks a call we placed. With From tag a1 and To tag b2, a placed call matches to-tag a1 and
    // from-tag b2, and a call we answered matches to-tag b2 and from-tag a1.
    const std::string remoteTag = IsAnswered() ? GetToTag() : GetFromTag();
    return value.callId == GetCallID() && value.toTag == localTag && value.fromTag == remoteTag;
}

// An empty m_sReplacesCID is what OnAlerting and OnConnAck take as "no replacement asked for", so
// after this the call is an ordinary one.
void CQZSIPAPICC::ClearReplaces() {
    m_sReplacesCID.clear();
    m_szReplacesToTag.clear();
    m_szReplacesFromTag.clear();
}

void CQZSIPAPICC::TakeRemoteSIPAddressFromVia(const std::string& via) {
    // The split result is kept with the text it came from, since offering, progress and answer can
    // ask for the same Via in turn. The valid flag tells a cached empty text from a cache that was
    // never filled.
    if (!m_SplitVia.valid || m_SplitVia.text != via) {
        SplitSentBy(via, m_SplitVia.host, m_SplitVia.port);
        m_SplitVia.text = via;
        m_SplitVia.valid = true;
    }
    // Copied on a cache hit as well, because m_RemoteAddr can be overwritten between calls, for
    // example by MakeSIPCall.
    m_RemoteAddr.sip_address = m_SplitVia.host;
    m_RemoteAddr.sip_port = m_SplitVia.port;
}

// Stores where the peer wants its audio and video. A kind of media that is absent from the offer
// keeps its fields as they were.
void CQZSIPAPICC::ReadOfferedMediaAddresses(const sip_msg& invite) {
    const int lines = invite.GetIECount(QZ_IE_SDP_MEDIA_TYPE);
    for (int i = 0; i < lines; ++i) {
        const std::string_view type = invite.IEValue(QZ_IE_SDP_MEDIA_TYPE, i);
        // Other kinds of media are logged and otherwise ignored; they do not make the offer fail.
        if (type != "audio" && type != "video")
            WriteLog(QZAPI::QZ_LOG_ERROR, "Unsupported Media:%.*s", static_cast<int>(type.size()),
                     type.data());
    }
    for (const char* type : {"audio", "video"}) {
        SdpMediaLine line;
        if (!FindSdpMediaLine(invite, type, line)) continue;
        if (!line.hasPort) {
            WriteLog(QZAPI::QZ_LOG_ERROR,
                     "Error: Unable to obtain RTP port information from SIP Message.");
            // Audio is read before video, so a bad audio line leaves both addresses untouched,
            // while a bad video line leaves the audio address already stored.
            return;
        }
        if (line.address.empty()) {
            WriteLog(QZAPI::QZ_LOG_ERROR,
                     "Error: Unable to obtain RTP address information from SIP Message");
            return;
        }
        if (type[0] == 'a') {
            m_RemoteAddr.rtp_port = line.port;
            m_RemoteAddr.rtp_address = line.address;
        } else {
            m_nRemoteVideoRTPPort = line.port;
            m_szRemoteVideoRTPAddr = line.address;
        }
    }
}

// The caller and callee arguments are ignored: the parties come from the INVITE itself. Without a
// stored message nothing is changed and 0 is returned.
int32_t CQZSIPAPICC::OnOffered(const char* /*caller*/, const char* /*callee*/) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_pIncomingMsg) return 0;
    const sip_msg& invite = *m_pIncomingMsg;
    const InviteFields& f = IncomingFields();
    UpdateRemoteContact(f.contact);
    SetCallID(f.callId.c_str());
    SetFromTag(f.fromTag.c_str());
    SetToTag(f.toTag.c_str());
    // An offered call starts its own chain of redirects and transfers.
    m_nRedirectHops = 0;
    m_RedirectTargets.clear();

    // Cleared before the header is looked at, so that a value from an earlier call cannot make
    // this one replace a dialog.
    ClearReplaces();
    const std::string replaces(invite.IEValue(QZ_IE_SIP_REPLACES));
    if (!replaces.empty()) {
        WriteLog(QZAPI::QZ_LOG_DETAIL, "CQZSIPAPICC::OnOffered INVITE has Replaces tag: %s",
                 replaces.c_str());
        // A value that IsComplete rejects is stored all the same; FindReplacedCall returns nullptr
        // for it, and OnAlerting then offers the call normally.
        const QZReplacesValue value = ParseReplacesValue(replaces);
        m_sReplacesCID = value.callId;
        m_szReplacesToTag = value.toTag;
        m_szReplacesFromTag = value.fromTag;
        WriteLog(QZAPI::QZ_LOG_DETAIL, "CQZSIPAPICC::OnOffered INVITE has Replaces tag(%s, %s, %s)",
                 m_sReplacesCID.c_str(), m_szReplacesToTag.c_str(), m_szReplacesFromTag.c_str());
    }

    SetViaAddr(f.via.c_str());
    SetDestAddr(f.requestUri.c_str());
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Incoming call from %s to %s - Offered", f.from.c_str(),
             f.to.c_str());
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Via address:%s", f.via.c_str());
    TakeRemoteSIPAddressFromVia(f.via);
    WriteLog(QZAPI::QZ_LOG_DETAIL, "CALL ID:%d, the remote SIP address is %s:%d",
             GetConnectionId(), m_RemoteAddr.sip_address.c_str(), m_RemoteAddr.sip_port);

    m_UserProfile.Reset();
    // The called party decides first. A call to user 100 at host A from host B tries A with user
    // 100, then B with an empty user, then the default account.
    if (HasCallAccounts()) {
        std::string user, host;
        PartyUserHost(f.to, user, host);
        if (!host.empty()) FindCallAccount(host, user, m_UserProfile);
        if (m_UserProfile.IsEmpty()) {
            PartyUserHost(f.from, user, host);
            if (!host.empty()) FindCallAccount(host, "", m_UserProfile);
        }
        if (m_UserProfile.IsEmpty()) GetDefaultCallAccount(m_UserProfile);
    }
    // Needed before the first response: SendProvisional, SendSessionProgress and Answer send
    // m_szContact as it stands.
    BuildContact(m_UserProfile, GetRemoteIP());

    ReadOfferedMediaAddresses(invite);

    SetParties(f.from, f.to);
    // Runs after the parties, contact and media addresses are set, so code reached from the base
    // class reads this call's values and not those of an earlier one.
    const int32_t result = QZAPI::CQZCallControl::OnOffered(f.from.c_str(), f.to.c_str());
    if (!m_UserProfile.IsEmpty()) {
        WriteLog(QZAPI::QZ_LOG_DETAIL, "Using user profile: %s,%s,%s,%s,%d",
                 m_UserProfile.display_name.c_str(), m_UserProfile.user.c_str(),
                 m_UserProfile.domain.c_str(), m_UserProfile.proxy.c_str(),
                 m_UserProfile.expires);
    }
    return result;
}

int32_t CQZSIPAPICC::OnAlerting() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_sReplacesCID.empty()) {
        if (FindReplacedCall() != nullptr) {
            // Answer locks the channel mutex again while it is held here, so that mutex has to be
            // recursive. The replaced call is not touched yet: it stays up if this answer fails.
            if (Answer() != 0) {
                SetStatus(QZAPI::QZ_CALL_CONNECTING);
                return 1;
            }
            return 0;
        }
        // Not one of our dialogs: an ordinary call, nothing to replace.
        WriteLog(QZAPI::QZ_LOG_WARNING,
                 "Replaces(%s) names no dialog of ours; the call is offered as any other",
                 m_sReplacesCID.c_str());
        // Without this, OnConnAck would search again and could hang up a dialog that has come to
        // match in the meantime.
        ClearReplaces();
    }
    return QZAPI::CQZCallControl::OnAlerting();
}

// Shared by Accept and Ring. The state argument is a floor that the call is raised to, not a value
// that is simply assigned.
int32_t CQZSIPAPICC::SendProvisional(int32_t code, const char* reason, int32_t state) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_pIncomingMsg) return 0;
    const InviteFields& f = IncomingFields();
    if (!f.CanAnswer()) return 0;
    if (!SendSIPResponse(*m_pIncomingMsg, code, reason, f.via, f.callId, f.to, f.from,
                         m_szContact, false, QZ_SDP_SENDRECV)
             .ok()) {
        // The state has not moved, so the same response can be tried again.
        return 0;
    }
    // A late 100 after a 180 leaves the call where it is.
    if (m_nSIPState < state) SetSIPState(state);
    // Success means the response was sent, even when the state stayed put: a 100 sent in
    // QZ_SIPCC_RINGING_SENT also returns 1.
    return 1;
}

int32_t CQZSIPAPICC::Accept() { return SendProvisional(100, "Trying", QZ_SIPCC_TRYING_SENT); }

int32_t CQZSIPAPICC::Ring() { return SendProvisional(180, "Ringing", QZ_SIPCC_RINGING_SENT); }

// Returns false when the audio cannot be used or the offer is not IPv4 only. The DTMF payload, the
// silence flag and the RTP address are updated even then; format, direction and packet time change
// only on success.
bool CQZSIPAPICC::ReadOffer(const sip_msg& invite) {
    // With other DTMF methods the payload type is left as it is, whatever the offer lists.
    if (UsesRFC2833(GetSettings())) SetDTMFPayload(FindTelephoneEventPayload(invite));
    m_bRemoteVAD = HasSilenceSuppOn(invite);
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Remote VAD Enabled : %d", m_bRemoteVAD ? 1 : 0);
    QZSDPMedia media;
    const bool acceptable = ParseOfferAudioSDP(invite, media) && OfferUsesIPv4Only(invite);
    // The offered address is the call's even when no codec fits.
    m_RemoteAddr.rtp_address = media.address;
    m_RemoteAddr.rtp_port = media.port;
    if (!acceptable) return false;
    *m_pAudioFormat = media.format;
    m_nAudioDirection = media.direction;
    m_nRemotePTime = media.ptime;
    return true;
}

// Early media from a file: the channel's audio control plays it in a loop
// until the answer or the end of the call stops it.
void CQZSIPAPICC::PlayEarlyMedia(const char* file) {
    // Early media is a best effort: without a suitable audio control, or when the file cannot be
    // played, SendSessionProgress still goes on to send its 183.
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    auto* audio = channel != nullptr ? dynamic_cast<QZAPI::CQZAudioControl*>(channel->GetAudioControl())
                                     : nullptr;
    if (audio == nullptr) return;
    audio->ClearPlayList();
    if (!audio->AddPlayFile(file, 0) || !audio->PlayFileList(true, false))
        WriteLog(QZAPI::QZ_LOG_WARNING, "Early media file %s is not played.", file);
}

// Accept or Ring has to come first, since other states are turned away. A repeat after a
// successful 183 is allowed, because that leaves the call in QZ_SIPCC_RINGING_SENT.
int32_t CQZSIPAPICC::SendSessionProgress(const char* file) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (m_nSIPState != QZ_SIPCC_TRYING_SENT && m_nSIPState != QZ_SIPCC_RINGING_SENT) return 0;
    if (QZAPI::CQZChannel* channel = GetOwnerChannel()) {
        if (channel->GetRTPBridge() != nullptr) channel->RTPDuplexDisconnect();
    }
    if (!m_pIncomingMsg) return 0;
    const sip_msg& invite = *m_pIncomingMsg;
    const InviteFields& f = IncomingFields();
    if (!f.CanAnswer()) return 0;
    SetParties(f.from, f.to);
    TakeRemoteSIPAddressFromVia(f.via);
    WriteLog(QZAPI::QZ_LOG_DETAIL, "CALL ID:%d, the remote SIP address is %s:%d",
             GetConnectionId(), m_RemoteAddr.sip_address.c_str(), m_RemoteAddr.sip_port);
    // With no formats offered there is nothing to answer in a 183, so no media starts; Answer will
    // make the offer in its 200 instead.
    if (CountSdpFormats(invite) == 0) {
        m_nAudioDirection = QZ_SDP_DIRECTION_OFFER;
        return 0;
    }
    if (!ReadOffer(invite)) return 0;
    // Has to follow ReadOffer, which fills in the peer's RTP address passed here.
    ChooseAddresses(GetRemoteIP(), &m_RemoteAddr.rtp_address);
    StartRTPSession();
    if (file != nullptr && *file != '\0') PlayEarlyMedia(file);
    if (!SendSIPResponse(invite, 183, "Session Progress", f.via, f.callId, f.to, f.from,
                         m_szContact, true, QZ_SDP_SENDRECV)
             .ok()) {
        return 0;
    }
    // Ring uses this state too. Answer tells early media from plain ringing by m_bMediaRunning.
    SetSIPState(QZ_SIPCC_RINGING_SENT);
    return 1;
}

int32_t CQZSIPAPICC::Answer() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    // Comes before ReadOffer, which writes the format agreed for this call.
    ResetMediaFormats();
    if (m_nSIPState == QZ_SIPCC_RINGING_SENT && m_bMediaRunning) {
        // Early media end where the answer begins.
        StopRTPSession();
        if (QZAPI::CQZChannel* channel = GetOwnerChannel()) {
            if (QZAPI::CQZAudioControlInterface* audio = channel->GetAudioControl()) audio->StopAll();
        }
    }
    if (!m_pIncomingMsg) return 0;
    const sip_msg& invite = *m_pIncomingMsg;
    const InviteFields& f = IncomingFields();
    SetParties(f.from, f.to);
    TakeRemoteSIPAddressFromVia(f.via);
    const bool offered = CountSdpFormats(invite) > 0;
    if (offered) {
        if (!ReadOffer(invite)) {
            // An offer we cannot use is refused as such (RFC 3261 13.3.1.3).
            SetIdleCause(488, "Not Acceptable Here");
            // DisconnectByState takes no cause, so the 488 must be set before it is called.
            DisconnectByState();
            return 0;
        }
    } else {
        // Our 200 carries the offer; the ACK brings the answer.
        m_nAudioDirection = QZ_SDP_DIRECTION_OFFER;
    }
    // Without an offer the peer's media address is not known yet, hence the null pointer.
    ChooseAddresses(GetRemoteIP(), offered ? &m_RemoteAddr.rtp_address : nullptr);
    // When our 200 carries the offer, RTP does not start here, as the peer has not yet said where
    // it wants its media.
    if (m_nAudioDirection != QZ_SDP_DIRECTION_OFFER && StartRTPSession() == 0) {
        StopRTPSession();
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to open RTP socket!");
        return 0;
    }
    if (!SendSIPResponse(invite, 200, "OK", f.via, f.callId, f.to, f.from, m_szContact, true,
                         m_nAudioDirection)
             .ok()) {
        // The call stays offered, so the host can try again or hang up.
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to send SIP 'Ok' message!");
        // Closes the session so that another attempt starts from a stopped one.
        StopRTPSession();
        return 0;
    }
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Incoming call from %s to %s  - Accepted", f.from.c_str(),
             f.to.c_str());
    SetSIPState(QZ_SIPCC_OK_SENT);
    // Marks the call as one we received; MatchesReplaces relies on this to tell which tag is ours.
    SetAnswered(false);
    StartStateTimer(5000);
    UpdateRemoteContact(f.contact);
    SaveRouteSet(1);
    return 1;
}

int32_t CQZSIPAPICC::OnConnAck() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (m_pIncomingMsg) {
        const InviteFields& f = IncomingFields();
        // An empty contact must not overwrite the one saved by Answer.
        if (!f.contact.empty()) UpdateRemoteContact(f.contact);
        SetSIPState(QZ_SIPCC_CONNECTED);
        SetCallID(f.callId.c_str());
        SetFromTag(f.fromTag.c_str());
        SetToTag(f.toTag.c_str());
    } else {
        SetSIPState(QZ_SIPCC_CONNECTED);
    }
    // Zero means no hangup is waiting. Comparing the connection ID keeps a request left from an
    // earlier connection from ending this one.
    if (m_nByeAfterAckConnection != 0 && m_nByeAfterAckConnection == GetConnectionId()) {
        // The host hung up before the ACK came: the BYE it asked for.
        m_nByeAfterAckConnection = 0;
        // The new call is about to end, so the call it was to replace is left alone.
        ClearReplaces();
        return DisconnectByState();
    }
    QZAPI::CQZCallControl::OnConnAck();
    if (!m_sReplacesCID.empty()) {
        WriteLog(QZAPI::QZ_LOG_DETAIL, "CQZSIPAPICC::OnConnAck m_sReplacesCID is %s",
                 m_sReplacesCID.c_str());
        // Searched again rather than remembered from OnAlerting, because the other dialog may have
        // ended before the ACK came.
        if (CQZSIPAPICC* replaced = FindReplacedCall()) {
            WriteLog(QZAPI::QZ_LOG_DETAIL, "CQZSIPAPICC::OnConnAck find channel %d for m_sReplacesCID",
                     replaced->GetChannelNumber());
            if (replaced->GetSIPState() != QZ_SIPCC_NONE) replaced->Disconnect();
        }
        ClearReplaces();
    }
    return 1;
}

} // namespace QZSIPAPI
