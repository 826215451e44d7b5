#pragma once
// The DTMF control of a SIP channel. It sends digit strings by
// qzsrv.sip.dtmf.method (0 in-band tones in the call's audio, 1 one SIP
// INFO per digit, 2 RFC 2833 telephone events, 3 RFC 2833 when the call
// negotiated telephone-event, else in-band) and feeds the generic
// collection with the digits received the same way. When a collection
// ends, the channel's audio control hears of it, so a play or record that
// asked for digits stops with the collection's reason.
//
// Received digits arrive under the channel mutex: in-band frames and RFC
// 2833 packets on the span thread, INFO digits on the server thread.
// Sending runs on the command thread and only queues: the tones go into
// the output pipe, the events into the call's send queue, and the INFO
// requests leave one per 500 ms from a timer on the global timer thread.
// A key that crosses a channel-to-channel route is sent on the other
// channel from that timer thread too, with no channel mutex held, so two
// channels forwarding to each other cannot deadlock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/audio/dtmf_processor.h"
#include "sip/CQZSIPDSPApp.h"
#include "sip/QZFrameBacklog.h"
#include "sip/QZRfc2833Sink.h"
#include "sip/QZSIPCallMedia.h"
#include "sip/dtmf_rules.h"
#include "telephony/CQZDTMFControl.h"

namespace QZAPI {
struct qz_timer_entry;
}

namespace QZSIPAPI {

class CQZSIPAPICC;

class CQZSIPDTMFControl : public QZAPI::CQZDTMFControl,
                          public CQZSIPDSPApp,
                          public QZRfc2833Sink {
  public:
    static constexpr int32_t kInfoSpacingMs = 500;
    static constexpr int32_t kInfoDurationMs = 320;
    static constexpr int32_t kInbandGapMs = 40;

    CQZSIPDTMFControl();
    ~CQZSIPDTMFControl() override;

    // By the DTMF method; false when nothing could be sent.
    bool SendDTMFString(const char* digits) override;
    // The base behaviour, then the key crosses a route to another channel.
    void OnKeyUp(int32_t key, uint32_t ticks) override;
    // "DTMFDone", then the audio control's OnDTMFCollectDone.
    void OnDone(int32_t reason, const char* digits) override;
    // Arms (disarms) in-band detection.
    bool OnStart() override;
    bool OnStop() override;

    // A received SIP INFO DTMF body.
    void OnInfoDTMF(const char* digits, const char* duration);
    // A received telephone-event packet of the call (under the channel mutex).
    void OnRfc2833Packet(const uint8_t* payload, int32_t length, uint16_t sequence,
                         uint32_t timestamp, bool marker) override;
    // Every received frame: in-band detection.
    void OnInputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                      int32_t bytes) override;
    void OnFrameTick(int32_t periodMs, uint8_t* buffer, int32_t bytes) override;

    bool SendInbandDTMF(const char* digits);
    bool SendInfoDTMF(const char* digits);
    bool SendRfc2833DTMF(const char* digits);

    bool IsDetecting() const { return m_bDetecting; }
    // Drops what is still to be sent and lets go of the output, before the
    // channel's DSP goes.
    void StopSending();

  protected:
    // What the control needs of its call; tests stand in for the call here.
    virtual bool HasCall() const;
    virtual int32_t DTMFMethod() const;
    virtual int32_t TelephoneEventPayload() const;
    virtual int32_t FrameMs();
    virtual int32_t ServerAudioFormat();
    // Queues the records in the call's RFC 2833 send queue; false when the
    // call's RTP is not sending.
    virtual bool QueueRfc2833Packets(const std::vector<RTPDTMFPacket>& records);
    virtual bool SendInfoDigit(char digit, int32_t durationMs);
    virtual uint32_t Now() const;

  private:
    // One received frame through the in-band detector; with the mutex.
    void DetectInband(const uint8_t* data, int32_t bytes);
    enum class Route : uint8_t { None, ThroughDSP, ThroughRelay };

    CQZSIPAPICC* Call() const;
    Route CurrentRoute() const;
    void Report(const std::vector<DTMFKeyEvent>& events);
    // Global timer callbacks.
    static void OnInbandEndTimer(void* context, int32_t id, uint32_t tick);
    static void OnInfoTimer(void* context, int32_t id, uint32_t tick);
    static void OnForwardTimer(void* context, int32_t id, uint32_t tick);
    // Sends (or, for a character that is no key, skips) the next digit;
    // false when the INFO could not be sent, which drops the rest.
    bool SendNextInfoDigit();
    void ForwardPendingKeys();

    std::atomic<bool> m_bDetecting{false};  // read by the frame tick first
    std::unique_ptr<QZAPI::QZ_DTMF_Processor> m_pDetector;
    QZInbandDigitTracker m_Inband;
    QZRfc2833Receiver m_Rfc2833;
    std::vector<uint8_t> m_DetectBuffer;
    // Received frames kept while the channel mutex was busy (span thread).
    QZFrameBacklog m_InputBacklog;

    QZAPI::qz_timer_entry* m_pInbandEndTimer = nullptr;
    QZAPI::qz_timer_entry* m_pInfoTimer = nullptr;
    QZAPI::qz_timer_entry* m_pForwardTimer = nullptr;
    std::string m_PendingInfo;    // digits still to go by INFO
    bool m_bInfoSpacing = false;  // the INFO timer runs
    bool m_bInbandHeld = false;   // our tones hold the output pipe
    std::string m_PendingForward; // keys to send on the routed channel
};

} // namespace QZSIPAPI
