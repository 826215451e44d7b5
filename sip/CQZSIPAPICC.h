#pragma once
// CQZSIPAPICC: the SIP call control of one channel (factory type 261). It
// carries one SIP call at a time on top of the generic call flow of
// CQZCallControl: the INVITE dialog with its SDP offer and answer, the RTP
// session and audio path, hold, transfer, redirect, INFO, CANCEL and BYE.
// A second state, the SIP call state (qz_sipcc_state.h), decides which SIP
// message is due.
//
// Owned by its channel for the channel's whole life. It is a front over two
// parts with one owner each. The signalling state (dialog, SDP, addresses,
// timers) belongs to whoever holds the channel mutex: the SIP event handler
// (server thread, server mutex held), the command executors and other call
// controls call it; every operation that changes the call takes the channel
// mutex for its whole run, and the helpers marked "must be locked" expect
// it held. The call media (QZSIPCallMedia: RTP session, jitter buffer,
// codecs, DTMF queue, no-audio and voice state) belong to the span thread's
// frame tick, which takes no lock of signalling's: signalling posts media
// commands, the tick posts media reports that the server thread handles
// (CQZSIPAPICC_media.cpp, _media_reports.cpp). The state timer fires on the
// span thread and takes the server mutex, then the channel mutex, only by
// trying, so a busy lock delays the expiry instead of blocking media.
//
// The member functions live in one file per concern: CQZSIPAPICC.cpp (the
// record, open, close, reset and queries), _message (the current incoming
// message), _dialog (parties, Request-URI, route set, Contact), _builders
// (requests and responses), _auth (digest credentials), _timer (the state
// timer), _make and _responses (outgoing calls), _sdp_write, _sdp_read,
// _sdp_apply and _addresses (SDP offer and answer), and the files of the
// incoming, mid-call, ending and media roads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/codec/QZMediaFormat.h"
#include "media/rtp/rtp_port_pair.h"
#include "sip/CQZSIPDSPApp.h"
#include "sip/QZPeerLiveness.h"
#include "sip/QZReplacesValue.h"
#include "sip/QZSIPCallMedia.h"
#include "sip/qz_sipcc_state.h"
#include "sip/sip_invite_fields.h"
#include "telephony/CQZCallControl.h"

namespace QRTP {
class QRTPPacket;
}

namespace QZSIPAPI {

class CQZSIPAPIChan;
class CQZSIPGroup;
class sip_msg;
struct QZSIPServerSettings;

// One side's SIP and RTP addresses.
struct qz_sip_addr_pair {
    std::string sip_address;
    uint16_t sip_port = 0;
    std::string rtp_address;
    uint16_t rtp_port = 0;

    void Clear() { *this = qz_sip_addr_pair(); }
};

// The caller identity and credentials a call uses: a copy of the fields of
// the account chosen for it (or of the credentials the host gave).
struct QZSIPCallAccount {
    std::string display_name;
    std::string user;
    std::string domain;
    std::string proxy;
    std::string auth_user;
    std::string password;
    int32_t expires = 3600;
    // The fallback account, used when nothing matched the call's addresses.
    bool is_default = false;

    bool IsEmpty() const {
        return user.empty() && domain.empty() && proxy.empty() && auth_user.empty();
    }
    bool HasCredentials() const { return !auth_user.empty() || !password.empty(); }
    void Reset() { *this = QZSIPCallAccount(); }
};

// Result of the request and response builders: 0 when sent, else the OR of
// the SIP group's results. A type of its own, so that "0 is success" can
// never be read as a boolean by mistake.
struct SIPSendResult {
    int32_t code = 0;
    bool ok() const { return code == 0; }
};

// A header value a request carries beyond the common ones.
using SIPExtraValues = std::vector<std::pair<uint32_t, std::string>>;

// What the SDP readers found in an offer or answer.
struct QZSDPMedia {
    std::string address;
    uint16_t port = 0;
    QZAPI::QZMediaFormat format;
    int32_t direction = QZ_SDP_SENDRECV;
    // The peer's packet time in ms (20 when absent or 0).
    int32_t ptime = 20;
};

class CQZSIPAPICC : public QZAPI::CQZCallControl, public CQZSIPDSPApp {
  public:
    // Limits of the safe forms: authenticated retries of one call, and the
    // redirects one Make may follow.
    static constexpr int kMaxAuthRetries = 3;
    static constexpr int kMaxRedirectHops = 5;

    CQZSIPAPICC();
    ~CQZSIPAPICC() override;

    // ---- CQZCallControl overrides ----
    void ResetCallInfo() override;
    void OnCallIdle() override;
    int32_t MakeCall(const char* caller, const char* callee) override;
    int32_t MakeCallEx(const char* caller, const char* callee, const char* uri,
                       const char* contact, const char* authName, const char* authPassword,
                       const char* destIP, uint16_t destPort) override;
    void OnRemoteTrying() override;
    void OnRemoteRinging() override;
    void OnRemoteSessionProgress() override;
    int32_t OnRemoteAnswered() override;
    int32_t ProcessAnswer() override;
    int32_t OnOffered(const char* caller, const char* callee) override;
    int32_t SendSessionProgress(const char* file) override;
    int32_t OnAlerting() override;
    int32_t Accept() override;
    int32_t Ring() override;
    int32_t Answer() override;
    int32_t OnConnAck() override;
    int32_t HoldCall() override;
    int32_t TransferCall(const char* target, int32_t channel) override;
    int32_t RedirectCall(const char* target, const char* codeText, const char* text) override;
    int32_t Disconnect() override;
    int32_t OnDisconnected() override;
    int32_t CleanUp() override { return 1; }
    int32_t Release() override;
    int32_t OnRemoteRelease() override;
    int32_t OnReleased() override;
    int32_t OnOpen() override;
    int32_t OnClose() override;
    int32_t GetAudioCodec() override;
    void SetAudioCodec(int32_t codec) override;
    int32_t GetLastMsgCode() override { return m_nLastMsgCode; }
    QZAPI::CString GetLastMsgText() override;
    QZAPI::CString GetPeerSIPIPAddress() override;
    uint16_t GetPeerSIPIPPort() override;
    QZAPI::CString GetPeerRTPIPAddress() override;
    uint16_t GetPeerRTPIPPort() override;
    QZAPI::CString GetPeerSIPContactAddress() override;
    int32_t IsAutoAnswerCall() override;
    int32_t IsAutoAcceptCall() override;
    int32_t IsAutoRingCall() override;
    int32_t IsDoNotDisturb() override;
    // For the life of an offer (the OnOffered and OnAlerting of one
    // INVITE), do-not-disturb is read once and both see the same answer.
    class OfferScope {
      public:
        explicit OfferScope(CQZSIPAPICC& call);
        ~OfferScope();
        OfferScope(const OfferScope&) = delete;
        OfferScope& operator=(const OfferScope&) = delete;

      private:
        CQZSIPAPICC& m_call;
    };
    void PlayAndRecordVideo(const char* /*inputFile*/, const char* /*outputFile*/) override {}
    void StopVideo(int32_t /*flag*/) override {}

    // ---- operations added by the SIP call control ----
    // A partner call's 183 or 200 sent on in this call's dialog; 0 only
    // when no message can be made.
    virtual int32_t RelayResponseWithSDP(const sip_msg* response);
    virtual int32_t GetVideoCodec();
    virtual QZAPI::CString GetPeerVideoRTPIPAddress();
    virtual uint16_t GetPeerVideoRTPIPPort();
    // The 200 to our re-INVITE; the ACK of our 200 that carried an offer.
    virtual int32_t ApplyRemoteSDP(CQZSIPGroup* group);
    virtual int32_t ApplyLateAnswerSDP(CQZSIPGroup* group);
    virtual int32_t OnRefer(CQZSIPGroup* group);
    virtual int32_t OnReInvite(CQZSIPGroup* group);
    virtual int32_t OnInfo(CQZSIPGroup* group);
    virtual int32_t OnReferNotify(CQZSIPGroup* group);
    // Places a pending redirected or referred call once the old one ended.
    virtual int32_t MakeReferredCall();
    virtual int32_t SendReferNotifyDone(CQZSIPGroup* group, int32_t mode);
    virtual int32_t StartRTPSession();
    virtual int32_t StopRTPSession();
    // At a call's end: the stop of StopRTPSession, posted to the span
    // thread, so its RTCP BYE, socket close and buffer release leave the
    // server thread; the port is free once the next tick ran, or when the
    // channel binds it next (FinishPendingMediaCommands).
    int32_t EndRTPSession();
    virtual int32_t IsRTPSessionStarted();
    bool IsMediaStopPending() const override;

    // A relayed RTP packet of this channel's call (the UDP switch): its
    // telephone events go to the DTMF control.
    virtual void OnRelayedRTPPacket(const uint8_t* data, int32_t length, const char* sourceIP,
                                    uint16_t sourcePort);

    // ---- call media (span thread, the channel DSP's application) ----
    using RTPDTMFPacket = QZSIPAPI::RTPDTMFPacket;
    void OnInputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                      int32_t bytes) override;
    void OnOutputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                       int32_t bytes) override;
    void OnFrameTick(int32_t periodMs, uint8_t* buffer, int32_t bytes) override;
    // A packet of the call's RTP session, read in the tick (media side).
    void OnRTPFrame(const QRTP::QRTPPacket& packet, const char* senderIP, uint16_t senderPort);
    // Queues an RFC 2833 packet to go out in place of the next audio frame;
    // from any thread.
    void PushDTMFPacket(std::unique_ptr<RTPDTMFPacket> packet);
    // On the server thread: what the media side posted (keep-alives, peer
    // probes, a learned RTP peer, received telephone events).
    void TakeMediaReports();
    // Queues a digit string's RFC 2833 records; false (nothing queued) while
    // the call's RTP is not sending.
    bool QueueRfc2833DTMF(const std::vector<RTPDTMFPacket>& records);
    // One INFO request in the dialog with a dtmf-relay body; 1 sent.
    int32_t SendSIPInfoDTMF(char digit, int32_t durationMs);

    // ---- the current incoming message ----
    // Makes the message current (taking it over) with its source address;
    // for a request event the last message code becomes minus its method
    // code, for a response its status. With `record` set the code and text
    // also become the idle cause. Must be locked.
    void SetIncomingMessage(uint32_t eventCode, std::unique_ptr<sip_msg> message,
                            const char* sourceAddress, uint16_t sourcePort, bool record);
    // The same with the message of the group's current event, handed over
    // by the stack (a later fetch for that event finds none). False when
    // the group has none.
    bool TakeEventMessage(CQZSIPGroup* group, uint32_t eventCode, bool record);
    const sip_msg* GetIncomingMessage() const { return m_pIncomingMsg.get(); }
    // The answer fields of the current incoming message, read from it once
    // (each answer to an INVITE needs them again). Must be locked, with a
    // current message.
    const InviteFields& IncomingFields();

    // ---- shared builders and helpers (must be locked) ----
    // With the caller mark set, local = caller and remote = callee; else
    // the other way round. Our requests put local into From.
    void GetDialogParties(std::string& local, std::string& remote) const;
    // The parties and the Request-URI (the peer's Contact) of a request
    // inside the call's dialog.
    struct InDialogTarget {
        std::string local;
        std::string remote;
        std::string uri;
    };
    InDialogTarget GetInDialogTarget();
    // From a Contact-like text; an empty text gives the remote SIP address.
    // False (and an empty result) without a host.
    bool BuildRequestURI(const std::string& target, std::string& uri) const;
    // The first Route entry's host and port (5060 when absent), else the
    // remote SIP address and port.
    void GetNextHopAddress(std::string& address, uint16_t& port) const;
    // Empties the route set and fills it from the current message's
    // Record-Route values: order 0 reversed (our INVITE's answer), 1 as
    // received (when we answer).
    void SaveRouteSet(int32_t order);
    // Our Contact for a call to `remoteAddress`, with the account's user.
    void BuildContact(const QZSIPCallAccount& account, const std::string& remoteAddress);
    void UpdateRemoteContact(const std::string& contact);
    SIPSendResult SendSIPRequest(const char* method, const std::string& from,
                                 const std::string& to, const std::string& requestUri,
                                 const std::string& contact, bool withSDP, int32_t direction,
                                 const char* destination, uint16_t destinationPort,
                                 const std::vector<std::pair<uint32_t, std::string>>* body =
                                     nullptr);
    SIPSendResult SendSIPResponse(const sip_msg& request, int32_t code, const char* reason,
                                  const std::string& viaSentBy, const std::string& callId,
                                  const std::string& to, const std::string& from,
                                  const std::string& contact, bool withSDP, int32_t direction,
                                  const std::string& warning = std::string());
    // Copies the pending credentials into a request about to go out.
    int32_t AddAuthorization(CQZSIPGroup* group, sip_msg& message, const char* method);

    // ---- outgoing calls ----
    int32_t MakeSIPCall(const std::string& callerUser, const std::string& callerHost,
                        const std::string& calleeUser, const std::string& calleeHost,
                        uint16_t calleePort);
    int32_t MakeSIPCallEx(const std::string& from, const std::string& to, const std::string& uri,
                          const std::string& contact, const std::string& authName,
                          const std::string& authPassword, const std::string& destination,
                          uint16_t destinationPort);
    // Prepares credentials from the current 401 or 407; false when the
    // challenge must not be answered (the call then ends with it).
    bool ComputeDigestResponse(CQZSIPGroup* group);
    int32_t RetryCallWithAuth();
    // Takes the target of a 300 or 302 (the current message).
    void OnRedirect(CQZSIPGroup* group);
    // The ACK for a final response to our INVITE.
    int32_t SendAck();
    // A 2xx to our INVITE that repeats one already acknowledged: the ACK
    // again.
    int32_t ResendAck();

    // ---- ending (used by the timer and the response handlers) ----
    int32_t DisconnectByState();
    int32_t SendBye(CQZSIPGroup* group);
    // 0 when the CANCEL went out.
    int32_t SendCancel();

    // ---- mid-call requests (used by the challenge roads) ----
    int32_t SendSIPRefer(CQZSIPGroup* group, const char* target, CQZSIPAPICC* partner);
    int32_t SendSIPNotify(CQZSIPGroup* group, const char* event, const char* state,
                          const char* version, const char* code, const char* reason);
    // The final NOTIFY with the referred call's own failure (mode 0) when
    // it did not get through; 200 OK otherwise.
    int32_t SendReferNotifyResult(CQZSIPGroup* group, int32_t mode, int32_t code,
                                  const char* reason);
    // How this call carries out a REFER it accepted: 0 none, 1 on this
    // channel once the call is over, 2 on another channel with Replaces.
    int32_t GetReferMode() const { return m_nReferMode; }
    // The dialog as its peer names it in a Replaces (RFC 3891 section 3):
    // to-tag the peer's tag, from-tag ours. Must be locked.
    QZReplacesValue DialogAsReplaces() const;

    // ---- SDP (must be locked) ----
    bool ParseOfferAudioSDP(const sip_msg& message, QZSDPMedia& out);
    bool ParseRemoteAudioSDP(const sip_msg& message, QZSDPMedia& out);
    bool ParseOfferVideoSDP(const sip_msg& message, QZSDPMedia& out);
    bool ParseRemoteVideoSDP(const sip_msg& message, QZSDPMedia& out);
    // Our offer or answer (direction -1: an offer) into a message.
    int32_t WriteSDP(sip_msg& message, bool request, int32_t direction);
    void SetDTMFPayload(int32_t payload);
    void ChooseAddresses(const std::string& destination, const std::string* peerRTPAddress);
    // Before a call offers its RTP port: binds it (m_OfferedRTPPorts), or
    // moves it to a free pair of the range when another program holds the
    // channel's own.
    void TakeFreeRTPPorts();
    void ChooseRTPAddress(const std::string& candidate, uint16_t port);
    // The public RTP address when the channel opens.
    void ChooseFirstPublicRTPAddress();
    bool IsCodecInRemoteOffer(int32_t codec);

    // ---- the state timer ----
    // Starting replaces a running timer. Must be locked.
    void StartStateTimer(int32_t ms);
    void StopStateTimer();
    // The expiry, with the channel mutex held.
    void OnStateTimeout();
    void OnAppTimer() override;

    // ---- record access ----
    int32_t GetSIPState() const { return m_nSIPState; }
    void SetSIPState(int32_t state);
    const qz_sip_addr_pair& GetLocalAddr() const { return m_LocalAddr; }
    const qz_sip_addr_pair& GetAdvAddr() const { return m_AdvAddr; }
    const qz_sip_addr_pair& GetRemoteAddr() const { return m_RemoteAddr; }
    const std::string& GetContact() const { return m_szContact; }
    const std::string& GetRemoteContact() const { return m_szRemoteContact; }
    const std::vector<std::string>& GetRouteSet() const { return m_RouteSet; }
    const QZSIPCallAccount& GetUserProfile() const { return m_UserProfile; }
    int32_t GetAuthKind() const { return m_nAuthKind; }
    int32_t GetDTMFPayload() const { return m_nDTMFPayload; }
    int32_t GetForcedCodec() const { return m_nForcedCodec; }
    int32_t GetAudioDirection() const { return m_nAudioDirection; }
    bool IsRemoteVAD() const { return m_bRemoteVAD; }
    const QZAPI::QZMediaFormat& GetAudioFormat() const { return *m_pAudioFormat; }
    const std::string& GetSDPSessionId() const { return m_szSDPSessionId; }
    // The full party texts (the base keeps them cut to its field size).
    const std::string& GetCallerText() const { return m_sCaller; }
    const std::string& GetCalleeText() const { return m_sCallee; }
    const std::string& GetTransferTarget() const { return m_szTransferTarget; }
    const std::string& GetTransferFrom() const { return m_szTransferFrom; }
    int32_t GetRedirectHops() const { return m_nRedirectHops; }
    // The address our SDP announces from now on, with the local RTP port.
    void SetPublicRTPAddress(const std::string& address);

    // The channel this call works with to carry a proxied call; -1 none.
    void SetProxyPartner(int32_t channel) { m_nPairedChannel = channel; }
    int32_t GetProxyPartner() const { return m_nPairedChannel; }

  protected:
    // The SIP group and the server's settings the call uses; tests give
    // their own.
    virtual CQZSIPGroup* GetSIPGroup() const;
    virtual const QZSIPServerSettings& GetSettings() const;
    // The account for (host, user), and the default account: the accounts
    // of the SIP server fill these; none while there are no accounts.
    virtual bool FindCallAccount(const std::string& host, const std::string& user,
                                 QZSIPCallAccount& out);
    virtual bool GetDefaultCallAccount(QZSIPCallAccount& out);
    // False when neither look-up can find an account, so a call skips them.
    virtual bool HasCallAccounts();
    // The call control of another SIP channel by global number; null when
    // there is none.
    virtual CQZSIPAPICC* FindCallControl(int32_t channel) const;

    void SetParties(const std::string& caller, const std::string& callee);
    // Both media descriptions back to their defaults.
    void ResetMediaFormats();
    // Our Contact as OnOpen writes it: "<sip:QZAPISIPUA-CH%d@real:port>".
    void BuildDefaultContact();
    // Call-ID and tags of the current response become the call's.
    void TakeDialogIdentifiers();
    // The next hop the INVITE went to; empty: the stack routed it.
    void RememberInviteDestination(const std::string& destination, uint16_t port,
                                   bool accountProxy);
    // Sends the first INVITE of a call and moves it to Dialing; 0 when it
    // could not be sent (the call is reset).
    int32_t SendFirstInvite(const std::string& from, const std::string& to,
                            const std::string& requestUri, const std::string& nextHop,
                            uint16_t nextHopPort);
    // Whether a challenge may be answered with the call's credentials.
    bool MayAnswerChallenge(const sip_msg& challenge);
    // The DTMF method sends and takes RFC 2833 events (2 or 3).
    bool UsesTelephoneEvents() const;
    // The o= session id and version of our next SDP.
    void NextSDPOrigin(std::string& sessionId, std::string& version);
    // The public mapping of a local address and port through the first STUN
    // server; false while no STUN client answers.
    virtual bool MapThroughStun(std::string& address, uint16_t& port);

  private:
    // ---- incoming calls (CQZSIPAPICC_incoming.cpp) ----
    int32_t SendProvisional(int32_t code, const char* reason, int32_t state);
    // The offer of the current INVITE into the call; false when no codec fits.
    bool ReadOffer(const sip_msg& invite);
    // Loops the file into the early media of a 183 through the audio control.
    void PlayEarlyMedia(const char* file);
    void ReadOfferedMediaAddresses(const sip_msg& invite);
    void TakeRemoteSIPAddressFromVia(const std::string& via);
    // The call on another channel that the INVITE's Replaces names exactly;
    // null when none.
    CQZSIPAPICC* FindReplacedCall() const;
    bool MatchesReplaces(const QZReplacesValue& value) const;
    void ClearReplaces();
    // ---- ending calls (CQZSIPAPICC_ending.cpp) ----
    int32_t SendByeNow(const std::string& local, const std::string& remote,
                       const std::string& uri);
    int32_t RejectOffered();
    // The idle cause the ended call had, for a referring call's NOTIFY.
    void FollowUpTransfer(int32_t causeCode, const std::string& causeText);
    // ---- transfer (CQZSIPAPICC_transfer.cpp, _refer.cpp) ----
    // Answers the current request with our Contact and no body.
    int32_t AnswerCurrentRequest(int32_t code, const char* reason);
    // A request in the call's dialog (Request-URI from the remote Contact)
    // with the values given, and our SDP in the direction when withSDP.
    SIPSendResult SendInDialog(const char* method, const SIPExtraValues& extra,
                               bool withSDP = false, int32_t direction = QZ_SDP_SENDRECV);
    // Tells the call that referred this one how it went (mode 1 answered,
    // 0 ended with the code), once, and only while that call is the one
    // that asked.
    void NotifyTransferSource(int32_t mode, int32_t code, const std::string& reason);
    int32_t PlaceReferredCall(const std::string& from, const std::string& target);
    void ClearReferredCall();
    // Gives an offered call's INVITE to the built-in proxy, routed to the
    // target, and frees the channel; 0, the call left as it was, when no
    // proxy site serves the INVITE's To host.
    int32_t HandOfferedCallToProxy(const char* target);
    // Places the redirected or referred call MakeReferredCall found ready,
    // now or once its target's host was looked up.
    int32_t DialReferredTarget();
    // ---- call media (CQZSIPAPICC_media.cpp, _tick.cpp, _rtp_in.cpp) ----
    int32_t GetServerAudioFormat();
    static int32_t ConfiguredFrameMs(const QZAPI::QZMediaFormat& format);
    // Opens a session for `setup` on its pair (taken) or its local port,
    // null (logged) when it cannot; signalling opens it where that can
    // fail (OpensWithoutFail), else the media side. Signalling side: posts
    // a media command (applied at once without a DSP); closes the running
    // session under the media mutex.
    std::unique_ptr<QRTPSIPCCSession> OpenSession(QZSIPMediaSetup& setup);
    static bool OpensWithoutFail(const QZSIPMediaSetup& setup);
    void PostMediaCommand(QZSIPMediaCommand command);
    void CloseMediaSessionNow();
    // Applies what signalling posted and the tick has not yet applied, so a
    // stop still waiting frees the port before the channel binds it again.
    void FinishPendingMediaCommands();
    // Signalling's side of a stop, at once or posted.
    int32_t OnMediaStopped();
    // Applies what waits and stops the media, under the media mutex.
    void StopMediaNow();
    void ResetPipes();
    // Media side (the tick, or signalling with the media mutex): the posted
    // commands, first in every tick; false when the media are stopped (the
    // frame timer then stops too). The first gives the number of stops it
    // applied.
    int32_t ApplyPendingMediaCommands();
    bool ApplyMediaCommands();
    void StartMedia(std::unique_ptr<QZSIPMediaSetup> setup);
    void StopMedia();
    void CloseMediaSession();
    void PostMediaReport(QZSIPMediaReport report);
    // Server thread, each under the channel mutex where it needs signalling.
    void HandleMediaReport(const QZSIPMediaReport& report);
    void SendKeepAlive();
    void AskQuietPeer();
    int32_t JitterFrameMs() const;
    void ConfigureJitterBuffer(int32_t frameMs);
    int32_t FrameBytesOf(int32_t format) const;
    CQZSIPAPIChan* GetSIPChannel() const;
    void ApplySenderSwitch();
    void ReadReceivedPackets();
    void DrainJitterBuffer();
    void DetectIncomingVoice();
    void PaceOutgoingFrames();
    void SendOneFrame(uint8_t* frame, int32_t bytes, int32_t format, bool taken);
    void TickKeepAlive();
    // CQZSIPAPICC_liveness.cpp
    void CheckPeerAlive();
    bool OutgoingDetectorWorks();
    std::unique_ptr<QZAUDIO::SpeexPreprocessor> MakeVoiceDetector(bool incoming);
    bool JudgeVoice(QZAUDIO::SpeexPreprocessor* detector, const uint8_t* frame, int32_t bytes,
                    int32_t format);
    void ReportVoice(int32_t direction, QZVoiceReport report);
    void ReportAudio(bool received, uint16_t sequence, uint32_t timestamp, uint8_t* frame,
                     int32_t bytes);
    bool AcceptsRTPFrom(const char* senderIP, uint16_t senderPort);
    bool IsReceiving() const;
    void LogTelephoneEventPacket(const uint8_t* packet, int32_t packetLength, int32_t payloadType,
                                 uint16_t sequence, uint32_t timestamp, int32_t payloadLength);
    // To the channel's DTMF control, which takes the channel mutex.
    void DeliverTelephoneEvent(const uint8_t* payload, int32_t payloadLength, uint16_t sequence,
                               uint32_t timestamp, bool marker);

    bool ParseOffer(const sip_msg& message, QZSDPMedia& out, bool video);
    bool ParseAnswer(const sip_msg& message, QZSDPMedia& out, bool video);
    // The candidate whose codec stands earliest in the preferred list (the
    // earlier candidate on a tie), or the forced codec; null when none.
    const QZAPI::QZMediaFormat* ChooseCandidate(const std::vector<QZAPI::QZMediaFormat>& candidates,
                                                bool video);

    // Fields of the SIP call, in the order of the call's record.
    std::atomic<int32_t> m_nSIPState{QZ_SIPCC_NONE};  // read by other threads without a lock
    qz_sip_addr_pair m_LocalAddr;
    // The pair of m_LocalAddr.rtp_port, bound when the call chose it to
    // offer and held until the call's session runs on it (or the call ends
    // without one), so no other program can take it in between.
    qzrtp::RtpPortPair m_OfferedRTPPorts;
    std::string m_szPublicRTPAddr;
    uint16_t m_nPublicRTPPort = 0;
    qz_sip_addr_pair m_AdvAddr;
    qz_sip_addr_pair m_RemoteAddr;
    std::vector<std::string> m_RouteSet;
    std::string m_szContact;
    std::string m_szRemoteContact;
    uint16_t m_nLocalVideoRTPPort = 0;
    std::string m_szPublicVideoRTPAddr;
    uint16_t m_nPublicVideoRTPPort = 0;
    std::string m_szRemoteVideoRTPAddr;
    uint16_t m_nRemoteVideoRTPPort = 0;
    std::string m_szTransferTarget;
    // From text of the referred or redirected call.
    std::string m_szTransferFrom;
    std::string m_szReferredBy;
    std::string m_sReplacesCID;
    std::string m_szReplacesFromTag;
    std::string m_szReplacesToTag;
    // Links to other channels' call controls, which live as long as their
    // channels (not owned).
    CQZSIPAPICC* m_pTransferSourceCC = nullptr;
    CQZSIPAPICC* m_pDestTransferChanCC = nullptr;
    // The source's call when the link was made: a NOTIFY goes only into
    // that call, never into a later one of the source channel.
    int32_t m_nTransferSourceConnection = 0;
    // The Refer-To of our last REFER, sent again after a challenge.
    std::string m_sSentReferTo;
    int32_t m_nReferMode = 0;
    std::unique_ptr<QZAPI::QZMediaFormat> m_pAudioFormat;
    std::unique_ptr<QZAPI::QZMediaFormat> m_pVideoFormat;
    int32_t m_nForcedCodec = -1;
    std::unique_ptr<sip_msg> m_pIncomingMsg;
    // Of m_pIncomingMsg, once read; kept between messages for the room of
    // its texts.
    InviteFields m_IncomingFields;
    bool m_bIncomingFieldsRead = false;
    // The last Contact UpdateRemoteContact split: an INVITE's Contact is
    // taken at the offer, at the answer and again from the ACK.
    struct SplitContactText {
        bool valid = false;
        bool split = false;
        std::string text;
        std::string user;
        std::string host;
        std::string port;
    };
    SplitContactText m_SplitContact;
    bool m_bOfferInProgress = false;              // within an OfferScope
    std::optional<int32_t> m_nOfferDoNotDisturb;  // read once by that offer
    // The last Via sent-by split into the remote SIP address: an INVITE's
    // is taken at the offer and at the answer, and a peer's calls share it.
    struct SplitViaText {
        bool valid = false;
        std::string text;
        std::string host;
        uint16_t port = 5060;
    };
    SplitViaText m_SplitVia;
    std::atomic<int32_t> m_bKeepAlive{0};  // read by the media side too
    std::atomic<int32_t> m_nAudioDirection{QZ_SDP_SENDRECV};  // read by the media side too
    int32_t m_nVideoDirection = QZ_SDP_SENDRECV;
    int32_t m_nRemotePTime = 20;
    int32_t m_nAuthKind = QZ_AUTH_NONE;
    QZSIPCallAccount m_UserProfile;
    int32_t m_nLastMsgCode = 0;
    std::string m_szLastMsgText;
    std::atomic<int32_t> m_nDTMFPayload{-1};  // read by the media side too
    std::atomic<bool> m_bRemoteVAD{false};     // read by the media side too
    std::atomic<int32_t> m_nPairedChannel{-1};  // set by the host's route commands
    std::string m_szSDPSessionId;
    std::string m_szSDPVersion;

    // The full caller and callee texts.
    std::string m_sCaller;
    std::string m_sCallee;

    // The digest state of the call: the template prepared from the last
    // challenge, its nonce count, the retries made and the realms answered.
    std::unique_ptr<sip_msg> m_pDigestTemplate;
    int32_t m_nNonceCount = 0;
    int32_t m_nAuthRetries = 0;
    std::vector<std::string> m_AnsweredRealms;
    // Where the INVITE went: the explicit destination (empty: routed by
    // its Request-URI) and whether it is the account's proxy.
    std::string m_sInviteDestination;
    uint16_t m_nInviteDestinationPort = 0;
    bool m_bInviteViaAccountProxy = false;
    // The credentials came from the host with MakeEx, for this target.
    bool m_bHostCredentials = false;

    // The redirect chain of one Make: survives the reset between the
    // redirected call and the next one; a host's Make starts a new chain.
    int32_t m_nRedirectHops = 0;
    std::vector<std::string> m_RedirectTargets;
    bool m_bPlacingRedirect = false;
    // RetryCallWithAuth places the challenged call again.
    bool m_bRetryingWithAuth = false;

    // The state timer: armed flag and the SIP state it was armed in, so an
    // expiry that lost the race with a state change does nothing.
    bool m_bStateTimerArmed = false;
    int32_t m_nStateTimerState = QZ_SIPCC_NONE;
    int32_t m_nStateTimerMs = 0;
    bool m_bStateTimerCreated = false;
    // Version counter of our o= line.
    uint16_t m_nSDPVersion = 0;

    // The audio path of the call, the media side's; the rest of this class
    // is signalling's. Signalling's view of it: media started and not
    // stopped.
    QZSIPCallMedia m_Media;
    std::atomic<bool> m_bMediaRunning{false};
    // The host hung up while our 200 waited for its ACK: the connection id
    // whose ACK is answered with a BYE (0 none).
    int32_t m_nByeAfterAckConnection = 0;

};

} // namespace QZSIPAPI
