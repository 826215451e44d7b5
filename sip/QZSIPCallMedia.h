#pragma once
// The audio path of one SIP call: its RTP session, receive jitter buffer,
// codec objects, work buffers, voice detectors, the queue of RFC 2833
// packets to send and the bookkeeping of the frame tick. The call control
// owns one for its whole life (the session, codec objects, jitter buffer,
// rings and work buffers only while a call's media run).
//
// Its state belongs to the span thread that ticks the channel DSP: the
// signalling side (the SIP server thread and the command threads, under the
// channel mutex) posts commands into m_Commands, which the tick applies
// first; the tick posts what signalling must act on into m_Reports and
// wakes the server thread. At the end of a call the stop is posted too: the
// tick sends the RTCP BYE, closes the sockets and frees the buffers, and
// stops the frame timer. Where the RTP port must be free at once (a new
// offer or session on the channel, the UDP switch), signalling applies
// what waits, a stop included, itself: it then holds m_MediaMutex for the
// few microseconds of the close, and the frame hooks, which hold it while
// they run, only try to take it and let a frame pass when it is busy. So
// a frame tick never waits for a mutex that signalling holds.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/QZ_RTMB.h"
#include "media/codec/QZCodecObject.h"
#include "media/codec/speex_dsp.h"
#include "media/codec/QZMediaFormat.h"
#include "media/jitter_buffer.h"
#include "media/rtp/rtp_port_pair.h"
#include "sip/QZFrameBuffer.h"
#include "sip/QZPeerLiveness.h"
#include "sip/QZPostBox.h"
#include "sip/QZRTPSenderLatch.h"
#include "sip/QZVoiceHangover.h"

namespace QZSIPAPI {

class QRTPSIPCCSession;

// One outgoing RTP packet that replaces the next audio frame (RFC 2833
// events from the DTMF sender). A length of 0 marks a pause: the audio
// frame goes out instead.
struct RTPDTMFPacket {
    static constexpr int32_t kPayloadSize = 480;
    uint8_t payload[kPayloadSize] = {};
    int32_t length = 0;
    int32_t payloadType = 0;
    uint8_t marker = 0;
    uint32_t timestampIncrement = 0;
    int32_t repeat = 1;
};

struct QZJitterBufferDeleter {
    void operator()(QZAPI::CQZJitterBuffer* jb) const { QZAPI::QZ_JB_Destroy(jb); }
};

// What the media of a call start with: taken from the signalling state
// when they start, so the tick never reads that state. The session is
// opened by signalling where opening it could fail (it binds its own
// ports, or the peer's address is no IPv4 literal); on the pair bound for
// the offer it cannot, and the tick opens it.
struct QZSIPMediaSetup {
    QZSIPMediaSetup();
    ~QZSIPMediaSetup();
    QZSIPMediaSetup(const QZSIPMediaSetup&) = delete;
    QZSIPMediaSetup& operator=(const QZSIPMediaSetup&) = delete;

    std::unique_ptr<QRTPSIPCCSession> session;
    qzrtp::RtpPortPair ports; // bound for the offer, until a session takes them
    uint16_t localPort = 0;
    QZAPI::QZMediaFormat format;
    int32_t remotePTime = 20;
    std::string remoteIP;
    uint16_t remotePort = 0;
    // The source of the call's SIP, a peer the sender latch may learn.
    std::string signallingIP;
    bool learnSender = false;
    std::unique_ptr<QZAUDIO::QZCodecObject> decoder;
    std::unique_ptr<QZAUDIO::QZCodecObject> encoder;
};

// From signalling to the media side.
struct QZSIPMediaCommand {
    enum class Kind : uint8_t { Start, Stop, SendTelephoneEvents };
    Kind kind = Kind::SendTelephoneEvents;
    std::unique_ptr<QZSIPMediaSetup> setup;            // Start
    std::vector<std::unique_ptr<RTPDTMFPacket>> packets; // SendTelephoneEvents
};

// From the media side to signalling, handled on the server thread.
struct QZSIPMediaReport {
    enum class Kind : uint8_t {
        PeerSwitched,   // RTP now goes to address:port
        KeepAliveDue,   // time for the next four bytes to the next hop
        PeerQuiet,      // no RTP for the quiet period: ask the peer
        TelephoneEvent, // an RFC 2833 payload received
    };
    Kind kind = Kind::KeepAliveDue;
    std::string address;
    uint16_t port = 0;
    std::vector<uint8_t> payload;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    bool marker = false;
};

class QZSIPCallMedia {
  public:
    static constexpr int32_t kHookBufferSize = 2048;
    // A received payload the jitter buffer takes at most: a whole datagram
    // of any frame length the peer chose, not only our own frame's size.
    static constexpr int32_t kMaxReceivedPayload = 1500;
    // Packets read per call and tick at most, so a flood on one call cannot
    // stall the span's other calls.
    static constexpr int32_t kMaxPacketsPerTick = 64;

    QZSIPCallMedia();
    ~QZSIPCallMedia();
    QZSIPCallMedia(const QZSIPCallMedia&) = delete;
    QZSIPCallMedia& operator=(const QZSIPCallMedia&) = delete;

    // The buffers of a call's media, made when its media start and freed
    // when they stop, so an idle channel holds none. Media side.
    void PrepareBuffers();
    void ReleaseBuffers();
    // Frees every queued RFC 2833 packet.
    void ClearDTMFQueue() { m_DTMFQueue.clear(); }
    // Makes sure a work buffer holds at least `bytes`; buffers only grow.
    static void Grow(QZFrameBuffer& buffer, size_t bytes) { buffer.Grow(bytes); }

    // ---- shared between the two sides ----
    QZPostBox<QZSIPMediaCommand> m_Commands;
    QZPostBox<QZSIPMediaReport> m_Reports;
    // A wake-up of the server thread for m_Reports is on its way.
    std::atomic<bool> m_bReportsPosted{false};
    // Stops posted and not yet applied; a reservation passes the channel
    // over while one waits.
    std::atomic<int32_t> m_nStopsPending{0};
    std::mutex m_MediaMutex;

    // ---- media side (the span thread) ----
    std::unique_ptr<QRTPSIPCCSession> m_pRTPSession;
    QZAPI::QZMediaFormat m_Format;
    int32_t m_nRemotePTime = 20;
    std::string m_RemoteRTPAddress;
    uint16_t m_nRemoteRTPPort = 0;
    // A switched sender is sent to from the next tick on, unless the SDP
    // peer was confirmed meanwhile.
    bool m_bSwitchRTPSender = false;
    bool m_bRTPSenderConfirmed = false;
    int32_t m_nReadCount = 0;
    int32_t m_nKeepAliveTicks = 0;
    QZPeerLiveness m_PeerLiveness;
    std::unique_ptr<QZAPI::CQZJitterBuffer, QZJitterBufferDeleter> m_hRxJitterBuffer;
    QZAPI::QZ_RTMB_Ptr m_hTxFrames;
    QZAPI::QZ_RTMB_Ptr m_hRxVADFrames;
    std::unique_ptr<QZAUDIO::QZCodecObject> m_pDecoder;
    std::unique_ptr<QZAUDIO::QZCodecObject> m_pEncoder;
    QZFrameBuffer m_SendBuf;  // encoded payload
    QZFrameBuffer m_FrameBuf; // decoded or raw frame
    QZFrameBuffer m_HookInBuf;
    QZFrameBuffer m_HookOutBuf;
    std::unique_ptr<QZAUDIO::SpeexPreprocessor> m_pInVAD;
    std::unique_ptr<QZAUDIO::SpeexPreprocessor> m_pOutVAD;
    QZVoiceHangover m_InVADHangover;
    QZVoiceHangover m_OutVADHangover;
    std::deque<std::unique_ptr<RTPDTMFPacket>> m_DTMFQueue;
    QZRTPSenderLatch m_SenderLatch;
    // Tick of the last received audio frame; only valid once one came.
    uint32_t m_dwLastRTPTick = 0;
    bool m_bAudioHeard = false;
    // Packets that passed the per-tick read limit since the last report.
    uint32_t m_nDroppedByLimit = 0;
    uint32_t m_nLastLimitLogTick = 0;
};

} // namespace QZSIPAPI
