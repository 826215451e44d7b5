// The record of a SIP call: construction, open and close of the channel,
// the reset between calls, the queries and the switches read at each use.
#include "sip/CQZSIPAPICC.h"

#include "base/HostAddresses.h"
#include "base/config.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPServer.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZDTMFControl.h"

namespace QZSIPAPI {

using QZAPI::CString;
using QZAPI::GetConfigInt;
using QZAPI::QZMediaFormat;

namespace {

// The audio description of a call before anything is negotiated: PCMU
// figures, 20 ms frames.
void DefaultAudioFormat(QZMediaFormat& f) {
    f = QZMediaFormat();
    f.media_kind = QZAPI::QZ_MEDIA_AUDIO;
    f.clock_rate = 8000;
    f.bits_per_sample = 8;
    f.bit_rate = 64000;
    // 20 ms at 8000 samples a second is 160 samples of one byte each; 50 such frames a second make
    // the 64000 bits above.
    f.frame_bytes = 160;
    f.frame_ms = 20;
}

void DefaultVideoFormat(QZMediaFormat& f) {
    f = QZMediaFormat();
    f.media_kind = QZAPI::QZ_MEDIA_VIDEO;
    f.clock_rate = 8000;
    f.bits_per_sample = 8;
    f.bit_rate = 64000;
    f.frame_bytes = 2000;
    f.frame_ms = 20;
}

const QZSIPServerSettings& FallbackSettings() {
    // Built once, on the first call, and kept until the program ends, so GetSettings can hand out
    // a reference to it when there is no server.
    static const QZSIPServerSettings settings = [] {
        QZSIPServerSettings s;
        ParseCodecTable("102,104,103,3,0,8", s.preferedCodecs, "qzsrv.sip.prefered.codec");
        ParseCodecTable("34,124,115", s.preferedVideoCodecs, "qzsrv.sip.prefered.video.codec");
        return s;
    }();
    return settings;
}

} // namespace

// Returns string literals, so the result needs no freeing and stays valid. A number outside the
// list gives a text too, never null, which keeps it usable for a %s in a log line.
const char* SIPCallStateName(int32_t state) {
    switch (state) {
    case QZ_SIPCC_NONE: return "QZ_SIPCC_NONE";
    case QZ_SIPCC_TRYING_SENT: return "QZ_SIPCC_TRYING_SENT";
    case QZ_SIPCC_RINGING_SENT: return "QZ_SIPCC_RINGING_SENT";
    case QZ_SIPCC_OK_SENT: return "QZ_SIPCC_OK_SENT";
    case QZ_SIPCC_FINAL_SENT: return "QZ_SIPCC_FINAL_SENT";
    case QZ_SIPCC_INVITE_SENT: return "QZ_SIPCC_INVITE_SENT";
    case QZ_SIPCC_BYE_SENT: return "QZ_SIPCC_BYE_SENT";
    case QZ_SIPCC_CANCEL_SENT: return "QZ_SIPCC_CANCEL_SENT";
    case QZ_SIPCC_RECEIVED_TRYING: return "QZ_SIPCC_RECEIVED_TRYING";
    case QZ_SIPCC_RECEIVED_RINGING: return "QZ_SIPCC_RECEIVED_RINGING";
    case QZ_SIPCC_RECEIVED_SESSION_PROGRESS: return "QZ_SIPCC_RECEIVED_SESSION_PROGRESS";
    case QZ_SIPCC_CANCELLED: return "QZ_SIPCC_CANCELLED";
    case QZ_SIPCC_RELEASED: return "QZ_SIPCC_RELEASED";
    case QZ_SIPCC_CONNECTED: return "QZ_SIPCC_CONNECTED";
    case QZ_SIPCC_REINVITE_RECEIVED: return "QZ_SIPCC_REINVITE_RECEIVED";
    case QZ_SIPCC_HOLD_SENT: return "QZ_SIPCC_HOLD_SENT";
    case QZ_SIPCC_HOLD_RECEIVED: return "QZ_SIPCC_HOLD_RECEIVED";
    case QZ_SIPCC_HELD: return "QZ_SIPCC_HELD";
    case QZ_SIPCC_REMOTE_HELD: return "QZ_SIPCC_REMOTE_HELD";
    case QZ_SIPCC_UNHOLD_SENT: return "QZ_SIPCC_UNHOLD_SENT";
    case QZ_SIPCC_UNHOLD_RECEIVED: return "QZ_SIPCC_UNHOLD_RECEIVED";
    case QZ_SIPCC_REFER_SENT: return "QZ_SIPCC_REFER_SENT";
    case QZ_SIPCC_REFER_RECEIVED: return "QZ_SIPCC_REFER_RECEIVED";
    case QZ_SIPCC_NOTIFY_SENT: return "QZ_SIPCC_NOTIFY_SENT";
    case QZ_SIPCC_NOTIFY_OK: return "QZ_SIPCC_NOTIFY_OK";
    case QZ_SIPCC_FINAL_NOTIFY_SENT: return "QZ_SIPCC_FINAL_NOTIFY_SENT";
    default: return "QZ_SIPCC_UNKNOWN";
    }
}

CQZSIPAPICC::CQZSIPAPICC()
    : m_pAudioFormat(std::make_unique<QZMediaFormat>()),
      m_pVideoFormat(std::make_unique<QZMediaFormat>()) {
    ResetMediaFormats();
}

// Defined here, where sip_msg is a complete type: the header only declares it, and the unique_ptr
// members need the full class to delete it.
CQZSIPAPICC::~CQZSIPAPICC() = default;

// Writes into the existing objects instead of replacing them, so a reference from GetAudioFormat
// stays valid. Both pointers must be set, which the constructor's initialisers see to before it
// calls this.
void CQZSIPAPICC::ResetMediaFormats() {
    DefaultAudioFormat(*m_pAudioFormat);
    DefaultVideoFormat(*m_pVideoFormat);
}

void CQZSIPAPICC::SetSIPState(int32_t state) {
    // The level first: the state names are not looked up for a dropped line.
    if (state != m_nSIPState && QZAPI::LogLevelEnabled(QZAPI::QZ_LOG_DETAIL)) {
        WriteLog(QZAPI::QZ_LOG_DETAIL, "SIP call state %s ---> %s", SIPCallStateName(m_nSIPState),
                 SIPCallStateName(state));
    }
    // Stored even when nothing was logged; setting the same state again is silent.
    m_nSIPState = state;
}

void CQZSIPAPICC::SetParties(const std::string& caller, const std::string& callee) {
    m_sCaller = caller;
    m_sCallee = callee;
    SetCaller(caller.c_str());
    SetCallee(callee.c_str());
}

CQZSIPGroup* CQZSIPAPICC::GetSIPGroup() const {
    CQZSIPServer* server = GetSIPServer();
    return server != nullptr ? server->GetSIPGroup() : nullptr;
}

const QZSIPServerSettings& CQZSIPAPICC::GetSettings() const {
    CQZSIPServer* server = GetSIPServer();
    return server != nullptr ? server->GetSettings() : FallbackSettings();
}

// Without a server this is false and out is left untouched, so a caller must look at the result
// before it uses the account.
bool CQZSIPAPICC::FindCallAccount(const std::string& host, const std::string& user,
                                  QZSIPCallAccount& out) {
    CQZSIPServer* server = GetSIPServer();
    return server != nullptr && server->FindAccount(host, user, out);
}

bool CQZSIPAPICC::GetDefaultCallAccount(QZSIPCallAccount& out) {
    CQZSIPServer* server = GetSIPServer();
    return server != nullptr && server->GetDefaultAccount(out);
}

bool CQZSIPAPICC::HasCallAccounts() {
    CQZSIPServer* server = GetSIPServer();
    return server != nullptr && server->HasAccounts();
}

CQZSIPAPICC* CQZSIPAPICC::FindCallControl(int32_t channel) const {
    QZAPI::CQZServer* server = QZAPI::GetServer();
    if (server == nullptr || channel < 0) return nullptr;
    // The cast gives null both for a missing channel and for a channel of another kind, so callers
    // have one null case to handle. The result belongs to its channel and must not be deleted.
    auto* sipChannel = dynamic_cast<CQZSIPAPIChan*>(server->GetChannel(channel));
    return sipChannel != nullptr ? sipChannel->GetSIPCallControl() : nullptr;
}

// Channel 7 on port 5060 gives "<sip:QZAPISIPUA-CH7@address:5060>". Without a group the text is
// made from m_LocalAddr, so OnOpen fills that in before it calls this.
void CQZSIPAPICC::BuildDefaultContact() {
    CQZSIPGroup* group = GetSIPGroup();
    const std::string real = group != nullptr ? group->GetMappedAddress() : m_LocalAddr.sip_address;
    const uint16_t port = group != nullptr ? group->GetMappedPort() : m_LocalAddr.sip_port;
    m_szContact.assign("<sip:QZAPISIPUA-CH")
        .append(std::to_string(GetChannelNumber()))
        .append("@")
        .append(real)
        .append(":")
        .append(std::to_string(port))
        .append(">");
}

// Works out the channel's addresses in dependency order: local SIP and RTP first, then the public
// RTP address, the Contact and the advertised pair. Returns 1 when open; on 0 neither Open nor
// CreateTimer has run, though the local addresses are already set.
int32_t CQZSIPAPICC::OnOpen() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    CQZSIPGroup* group = GetSIPGroup();
    sip_group_config config;
    if (group != nullptr) group->GetConfig(&config);
    m_LocalAddr.sip_address = config.ip;
    m_LocalAddr.sip_port = config.port;
    m_LocalAddr.rtp_address = config.ip;
    const int32_t start = GetSIPServer() != nullptr ? GetSIPServer()->GetRTPRange().first
                                                     : ReadRTPRange().first;
    // Ports are assigned per channel; a port pair beyond the 16-bit range
    // would wrap to low ports, so such a channel does not open.
    const int64_t rtpPort = static_cast<int64_t>(start) + 4 * int64_t{GetChannelNumber()};
    // Each channel owns four ports: audio at the base, video two above it, and by RTP custom the
    // odd port after each for RTCP. With a range starting at 10000, channel 5 gets 10020 for audio
    // and 10022 for video, and channel 6 begins at 10024. The highest base that passes is 65532.
    // The sum is made in 64 bits so that the check sees the true value before the cast to 16 bits.
    if (rtpPort + 3 > 65535) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "RTP port %lld of this channel is out of range!",
                 static_cast<long long>(rtpPort));
        return 0;
    }
    m_LocalAddr.rtp_port = static_cast<uint16_t>(rtpPort);
    // The public ports start out equal to the local ones.
    m_nPublicRTPPort = m_LocalAddr.rtp_port;
    m_nLocalVideoRTPPort = static_cast<uint16_t>(rtpPort + 2);
    m_nPublicVideoRTPPort = m_nLocalVideoRTPPort;
    ChooseFirstPublicRTPAddress();
    BuildDefaultContact();
    m_szRemoteContact.clear();
    const std::string real = group != nullptr ? group->GetMappedAddress() : std::string();
    const uint16_t realPort = group != nullptr ? group->GetMappedPort() : 0;
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Local SIP Address: %s:%d  Real SIP Address: %s:%d",
             m_LocalAddr.sip_address.c_str(), m_LocalAddr.sip_port, real.c_str(), realPort);
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Local RTP Address: %s:%d  Real RTP Address: %s:%d",
             m_LocalAddr.rtp_address.c_str(), m_LocalAddr.rtp_port, m_szPublicRTPAddr.c_str(),
             m_nPublicRTPPort);
    // Copied after ChooseFirstPublicRTPAddress, so the advertised pair holds the address chosen
    // there and not the one from before.
    m_AdvAddr.rtp_address = m_szPublicRTPAddr;
    m_AdvAddr.rtp_port = m_nPublicRTPPort;
    m_AdvAddr.sip_address = real;
    m_AdvAddr.sip_port = realPort;
    Open();
    // The outcome is kept, as OnOpen still returns 1 when no timer could be made.
    m_bStateTimerCreated = CreateTimer();
    return 1;
}

int32_t CQZSIPAPICC::OnClose() {
    // The timer goes first and outside the channel mutex: destroying it
    // waits for an expiry in progress, which takes that mutex.
    DestroyTimer();
    QZAPI::CMutexLock lock(GetChannelMutex());
    m_bStateTimerCreated = false;
    m_bStateTimerArmed = false;
    Close();
    // The engine stops: media still running, or a stop the tick has not
    // taken, end here, their BYE sent and their ports closed.
    StopMediaNow();
    m_bMediaRunning = false;
    m_OfferedRTPPorts.Close();
    m_pIncomingMsg.reset();
    // The cached fields describe the message dropped just above, so message, fields and flag are
    // cleared together.
    m_IncomingFields = InviteFields{};
    m_bIncomingFieldsRead = false;
    return 1;
}

// Readies the record for the next call under the channel mutex, the generic part first. What
// belongs to the channel, such as its local addresses and ports, is not touched here, nor are the
// media formats, the last message code and text or the transfer target; code that needs those
// fresh has to reset them itself.
void CQZSIPAPICC::ResetCallInfo() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    QZAPI::CQZCallControl::ResetCallInfo();
    m_sCaller.clear();
    m_sCallee.clear();
    m_nRemotePTime = 20;
    // Puts back the channel's own Contact, in case the last call used one built for an account.
    BuildDefaultContact();
    m_szRemoteContact.clear();
    m_RemoteAddr.Clear();
    m_OfferedRTPPorts.Close(); // a call that never started its session
    m_szRemoteVideoRTPAddr.clear();
    m_nRemoteVideoRTPPort = 0;
    // The SIP state and connection go before the status: whoever sees the
    // call idle sees them reset.
    SetSIPState(QZ_SIPCC_NONE);
    SetConnectionId(0);
    // Read before SetStatus, because afterwards the old status is gone. A connected call gives
    // wasIdle false and controlsStopped true, so StopReceive is skipped below. A call that was
    // idle already gives controlsStopped false, as no change ran the hook, and StopReceive is
    // called here. The same happens if the status did not become idle.
    const bool wasIdle = GetStatus() == QZAPI::QZ_CALL_IDLE;
    SetStatus(QZAPI::QZ_CALL_IDLE);
    // Entering idle ran the idle hook, which stopped the channel's controls.
    const bool controlsStopped = !wasIdle && GetStatus() == QZAPI::QZ_CALL_IDLE;
    m_nAuthKind = QZ_AUTH_NONE;
    m_nAudioDirection = QZ_SDP_SENDRECV;
    m_nVideoDirection = QZ_SDP_SENDRECV;
    m_bRemoteVAD = false;
    m_bKeepAlive = 0;
    m_nDTMFPayload = -1;
    m_nPairedChannel = -1;
    m_nForcedCodec = -1;
    m_szSDPSessionId.clear();
    m_szSDPVersion.clear();
    if (QZAPI::CQZChannel* channel = GetOwnerChannel()) {
        channel->SetConferenceGroupMask(0xFFFFFFFFu);
        // No digits come from a call that is over.
        QZAPI::CQZDTMFControl* dtmf = channel->GetDTMFControl();
        if (dtmf != nullptr && !controlsStopped) dtmf->StopReceive();
    }
    // An armed timer belongs to the call that has ended; left running, it could expire during the
    // next one.
    StopStateTimer();
    // Logged before the clear, so the number is the count of routes being dropped.
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Route is reseted! %d", static_cast<int>(m_RouteSet.size()));
    m_RouteSet.clear();
    // The other channel's call control is not owned, so the link is only forgotten.
    m_pDestTransferChanCC = nullptr;
    // The nonce count goes with the challenge in the template, so both are dropped together. With
    // the retry count and the answered realms also cleared, the next call has its full
    // kMaxAuthRetries of 3 again.
    m_pDigestTemplate.reset();
    m_nNonceCount = 0;
    m_nAuthRetries = 0;
    m_AnsweredRealms.clear();
    m_sInviteDestination.clear();
    m_nInviteDestinationPort = 0;
    m_bInviteViaAccountProxy = false;
    m_bHostCredentials = false;
    // Drops the account copy with its password, so the next call cannot send the credentials of
    // this one.
    m_UserProfile.Reset();
}

void CQZSIPAPICC::OnCallIdle() { QZAPI::CQZCallControl::OnCallIdle(); }

// Derived from the current audio description, not from m_nForcedCodec: after SetAudioCodec this
// gives the old number until the description itself changes.
int32_t CQZSIPAPICC::GetAudioCodec() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    return m_pAudioFormat ? QZAPI::CodecNumber(*m_pAudioFormat) : -1;
}

int32_t CQZSIPAPICC::GetVideoCodec() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    return m_pVideoFormat ? QZAPI::CodecNumber(*m_pVideoFormat) : -1;
}

// Only records the wish; the current audio description stays as it is. ResetCallInfo puts the
// value back to -1, so a forced codec has to be set again for each call.
void CQZSIPAPICC::SetAudioCodec(int32_t codec) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    m_nForcedCodec = codec;
    WriteLog(QZAPI::QZ_LOG_DETAIL, "CQZSIPAPICC::SetAudioCodec %d", codec);
}

CString CQZSIPAPICC::GetLastMsgText() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    // The result is built while the mutex is held, since another thread may replace the text when
    // a new message arrives.
    return CString(m_szLastMsgText.c_str());
}

CString CQZSIPAPICC::GetPeerSIPIPAddress() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    return CString(m_RemoteAddr.sip_address.c_str());
}

// Address and port are read under separate locks, so a reset between the two calls yields the old
// address with port 0.
uint16_t CQZSIPAPICC::GetPeerSIPIPPort() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    return m_RemoteAddr.sip_port;
}

CString CQZSIPAPICC::GetPeerRTPIPAddress() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    return CString(m_RemoteAddr.rtp_address.c_str());
}

uint16_t CQZSIPAPICC::GetPeerRTPIPPort() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    return m_RemoteAddr.rtp_port;
}

// Empty from OnOpen or ResetCallInfo until a Contact of the peer has been taken.
CString CQZSIPAPICC::GetPeerSIPContactAddress() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    return CString(m_szRemoteContact.c_str());
}

CString CQZSIPAPICC::GetPeerVideoRTPIPAddress() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    return CString(m_szRemoteVideoRTPAddr.c_str());
}

uint16_t CQZSIPAPICC::GetPeerVideoRTPIPPort() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    return m_nRemoteVideoRTPPort;
}

// With nothing configured, answering is off while accepting and ringing are on. The three switches
// are read anew at each call, so nothing here has to be refreshed when the configuration changes.
int32_t CQZSIPAPICC::IsAutoAnswerCall() {
    return GetConfigInt("qzsrv.sip.callcontrol.auto.answercall", 0);
}

int32_t CQZSIPAPICC::IsAutoAcceptCall() {
    return GetConfigInt("qzsrv.sip.callcontrol.auto.acceptcall", 1);
}

int32_t CQZSIPAPICC::IsAutoRingCall() { return GetConfigInt("qzsrv.sip.callcontrol.auto.ringcall", 1); }

// Outside an offer the setting is read every time. Within an OfferScope the first call stores what
// it read and later calls return that: if the setting turns from 0 to 1 between OnOffered and
// OnAlerting, both still see 0.
int32_t CQZSIPAPICC::IsDoNotDisturb() {
    constexpr const char* kKey = "qzsrv.sip.callcontrol.dnd";
    if (!m_bOfferInProgress) return GetConfigInt(kKey, 0);
    // The optional tells "not read yet" from a stored 0, which a plain integer could not.
    if (!m_nOfferDoNotDisturb) m_nOfferDoNotDisturb = GetConfigInt(kKey, 0);
    return *m_nOfferDoNotDisturb;
}

// Clears any earlier answer, so the offer starts with a fresh read. Scopes on one call must not
// nest: the end of an inner one clears the flag for the outer one as well. The call must outlive
// the scope, which holds only a reference.
CQZSIPAPICC::OfferScope::OfferScope(CQZSIPAPICC& call) : m_call(call) {
    m_call.m_bOfferInProgress = true;
    m_call.m_nOfferDoNotDisturb.reset();
}

CQZSIPAPICC::OfferScope::~OfferScope() {
    m_call.m_bOfferInProgress = false;
    m_call.m_nOfferDoNotDisturb.reset();
}

} // namespace QZSIPAPI
