#pragma once
// The audio path of one SIP call: its RTP session, receive jitter buffer,
// codec objects, work buffers, voice detectors, the queue of RFC 2833
// packets to send and the bookkeeping of the frame tick. The call control
// owns one for its whole life (the session, codec objects, jitter buffer,
// rings and work buffers only while a call's media run) and is the only one
// to touch it: the frame tick on the span thread and the SIP roads on other
// threads, each under the channel mutex. The two ring buffers carry their
// own locks.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/QZ_RTMB.h"
#include "media/codec/QZCodecObject.h"
#include "media/codec/speex_dsp.h"
#include "media/jitter_buffer.h"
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
    // when they stop, so an idle channel holds none. Under the channel mutex.
    void PrepareBuffers();
    void ReleaseBuffers();
    // Frees every queued RFC 2833 packet.
    void ClearDTMFQueue() { m_DTMFQueue.clear(); }
    // Makes sure a work buffer holds at least `bytes`; buffers only grow.
    static void Grow(std::vector<uint8_t>& buffer, size_t bytes);

    std::unique_ptr<QRTPSIPCCSession> m_pRTPSession;
    std::unique_ptr<QZAPI::CQZJitterBuffer, QZJitterBufferDeleter> m_hRxJitterBuffer;
    QZAPI::QZ_RTMB_Ptr m_hTxFrames;
    QZAPI::QZ_RTMB_Ptr m_hRxVADFrames;
    std::unique_ptr<QZAUDIO::QZCodecObject> m_pDecoder;
    std::unique_ptr<QZAUDIO::QZCodecObject> m_pEncoder;
    std::vector<uint8_t> m_SendBuf;  // encoded payload
    std::vector<uint8_t> m_FrameBuf; // decoded or raw frame
    std::vector<uint8_t> m_HookInBuf;
    std::vector<uint8_t> m_HookOutBuf;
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
