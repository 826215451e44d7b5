#pragma once
// The audio control of a SIP channel: plays the play list into the call and
// records the call as the DSP audio application does, with three
// differences. Played frames are mixed with whatever else the channel's
// output pipe carries (routed channels, conferences); a play or record may
// end on DTMF through the channel's DTMF control; and it can play from, or
// record into, a jitter buffer or a byte ring buffer.
//
// Commands come on the command server thread, frames and ticks on the span
// thread, the end of a DTMF collection on the span, server or timer thread;
// every operation takes the channel mutex. Frames and ticks only try it,
// while a play or record runs, and wait in backlogs while it is busy, so
// signalling that holds the channel never stalls the span thread.
#include <cstdint>

#include "base/CMutex.h"
#include "media/audio/CQZAudioControl.h"
#include "media/audio/QZAudioPlayRecord.h"
#include "sip/CQZSIPDSPApp.h"
#include "sip/QZFrameBacklog.h"

namespace QZSIPAPI {

class CQZSIPAudioControl : public QZAPI::CQZAudioControl, public CQZSIPDSPApp {
  public:
    CQZSIPAudioControl();
    ~CQZSIPAudioControl() override;

    bool PlayFromJitterBuffer(QZAPI::CQZJitterBuffer* jb) override;
    bool Play(int32_t maxDigits, const char* termDigits, int32_t timeoutMs) override;
    bool PlayFileList(bool loop, bool random) override;
    bool RecordToJitterBuffer(QZAPI::CQZJitterBuffer* jb) override;
    bool Record(const char* file, int32_t maxDigits, const char* termDigits, int32_t timeoutMs,
                uint32_t offset) override;
    bool RecordToFile(const char* file, uint32_t offset) override;
    bool RecordBothDirections(const char* file, int32_t maxDigits, const char* termDigits,
                              int32_t timeoutMs, uint32_t offset) override;
    bool StopPlay() override;
    bool StopRecord() override;
    bool PlayFromRingBuffer(QZAPI::QZ_RTMB_Manager* ring) override;
    bool RecordToRingBuffer(QZAPI::QZ_RTMB_Manager* ring) override;
    virtual void OnPlayTimerExpired(int32_t periodMs);
    virtual void RecordTick(int32_t periodMs);

    // The channel's DTMF control ended a collection: a play or record that
    // started it stops and reports the DTMF reason.
    void OnDTMFCollectDone(int32_t reason, const char* digits);

    void OnInputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                      int32_t bytes) override;
    void OnOutputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                       int32_t bytes) override;
    void OnFrameTick(int32_t periodMs, uint8_t* buffer, int32_t bytes) override;

    QZAPI::QZAudioPlayRecord& Engine() { return m_Engine; }

  private:
    QZAPI::CMutex& Mutex();
    // Playing or recording: only then do frames and ticks take the mutex.
    bool IsBusy() const;
    // One received or sent frame into a running record; with the mutex.
    void RecordInputFrame(const uint8_t* data, int32_t bytes);
    // A frame of the call recorded now, or kept in its backlog while the
    // channel's mutex is busy (the backlog goes first when it is free).
    using FrameRecorder = void (CQZSIPAudioControl::*)(const uint8_t* data, int32_t bytes);
    void RecordOrKeepFrame(QZFrameBacklog& backlog, FrameRecorder record, uint16_t sequence,
                           uint32_t timestamp, const uint8_t* data, int32_t bytes);
    void RecordOutputFrame(const uint8_t* data, int32_t bytes);
    bool HasBacklog() const;
    // The kept frames, oldest first; with the mutex.
    void TakeBackloggedFrames();
    // Starts the DTMF collection of a play or record that asks for one;
    // false when it asks and the channel has no DTMF control.
    bool StartDTMF(int32_t maxDigits, const char* termDigits, int32_t timeoutMs);
    bool StartRecord(const char* file, int32_t maxDigits, const char* termDigits,
                     int32_t timeoutMs, uint32_t offset, bool mix);
    // Jitter-buffer and ring-buffer play every fifth tick.
    void PlayFromBuffer(int32_t periodMs);
    bool StartBufferPlay(QZAPI::QZAudioSourceKind kind, QZAPI::CQZJitterBuffer* jb,
                         QZAPI::QZ_RTMB_Manager* ring);
    bool StartBufferRecord(QZAPI::QZAudioSourceKind kind, QZAPI::CQZJitterBuffer* jb,
                           QZAPI::QZ_RTMB_Manager* ring);

    QZAPI::CMutex m_OwnMutex;  // without an owner channel (tests)
    // What the frame hooks kept while the mutex was busy (span thread).
    QZFrameBacklog m_TickBacklog;
    QZFrameBacklog m_InputBacklog;
    QZFrameBacklog m_OutputBacklog;
    QZAPI::QZAudioPlayRecord m_Engine;
    bool m_bDTMFMark = false;
};

} // namespace QZSIPAPI
