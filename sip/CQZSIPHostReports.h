#pragma once
// What the SIP layer reports to the environment directly, without an
// event line: missing audio, voice activity, the host's copies of received
// and sent audio, and the texts of MESSAGE and presence NOTIFY requests.
// The environment implements it and registers itself; without one every
// report is dropped. Reports come from the span threads (media) and the
// server thread (requests), so an implementation queues or is thread-safe.
#include <cstdint>

namespace QZSIPAPI {

class CQZSIPHostReports {
  public:
    virtual ~CQZSIPHostReports() = default;

    // No audio arrived on the channel's connected call for the configured
    // duration (repeats while the silence lasts).
    virtual void PostNoAudio(int32_t channel) = 0;
    // direction 1 incoming, 0 outgoing; on 1 speech starts, 0 it stops.
    virtual void PostVoiceActivity(int32_t channel, int32_t direction, int32_t on) = 0;
    // A received (In) or sent (Out) frame converted to `format`; an Out
    // report may change the bytes, which are then sent.
    virtual void OnRTPPacketIn(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                               uint16_t sequence, uint32_t timestamp, int64_t utcMs) = 0;
    virtual void OnRTPPacketOut(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                                uint16_t sequence, uint32_t timestamp, int64_t utcMs) = 0;
    // A frame played on (Rendered) or captured from (Captured) the local
    // sound card, for a channel attached to it; the host may change the
    // bytes. From the local sound DSP's thread.
    virtual void OnLocalSoundRendered(int32_t /*channel*/, int32_t /*format*/, uint8_t* /*data*/,
                                      int32_t /*length*/, uint16_t /*sequence*/,
                                      uint32_t /*timestamp*/, int64_t /*utcMs*/) {}
    virtual void OnLocalSoundCaptured(int32_t /*channel*/, int32_t /*format*/, uint8_t* /*data*/,
                                      int32_t /*length*/, uint16_t /*sequence*/,
                                      uint32_t /*timestamp*/, int64_t /*utcMs*/) {}
    // A MESSAGE request (channel -1 when it belongs to no call).
    virtual void OnRecvMessageText(int32_t channel, const char* from, const char* to,
                                   const char* requestUri, const char* via,
                                   const char* text) = 0;
    // A presence or dialog NOTIFY of an account (id -1 when none matched).
    virtual void OnRecvNotifyPresence(int32_t id, const char* state, const char* contentType,
                                      const char* body) = 0;
};

// Registers the environment (null clears it); it must outlive its
// registration.
void SetSIPHostReports(CQZSIPHostReports* reports);
CQZSIPHostReports* GetSIPHostReports();

} // namespace QZSIPAPI
