#pragma once
#include <cstdint>

namespace QZAPI {

// The event-line writers as the engine below the command protocol sees them:
// one operation per event line that calls, the media controls and the SIP
// layer raise. The command protocol implements it and registers itself.
// Callers write only while the command-server switch is on (see
// GetActiveEventLineWriter). Text arguments may be null where noted.
class CQZEventLineWriter {
  public:
    virtual ~CQZEventLineWriter() = default;

    // Calls.
    virtual void SendEvent_Connected(int32_t channel) = 0;
    virtual void SendEvent_Dialing(int32_t channel, const char* caller, const char* callee) = 0;
    virtual void SendEvent_Ringing(int32_t channel) = 0;
    virtual void SendEvent_SessionProgress(int32_t channel) = 0;
    // destAddr, viaAddr and ip may be null; a port of 0 is left out.
    virtual void SendEvent_Offered(int32_t channel, const char* caller, const char* callee,
                                   const char* destAddr, const char* viaAddr, const char* ip,
                                   uint16_t port) = 0;
    virtual void SendEvent_Idle(int32_t channel, int32_t code, const char* text) = 0;
    virtual void SendEvent_Holding(int32_t channel, int32_t status) = 0;
    virtual void SendEvent_Transfering(int32_t channel, const char* callee, const char* callId,
                                       const char* fromTag, const char* toTag) = 0;

    // Audio, DTMF, tone and fax controls; dspKind is 0 channel, 1 conference
    // room, 2 local sound card.
    virtual void SendEvent_AudioPlayDone(int32_t dspKind, int32_t channel, int32_t reason,
                                         const char* digits) = 0;
    virtual void SendEvent_AudioRecordDone(int32_t dspKind, int32_t channel, int32_t reason,
                                           const char* digits) = 0;
    virtual void SendEvent_AudioStatus(int32_t dspKind, int32_t channel, int32_t resource,
                                       int32_t status, uint32_t bytesDone) = 0;
    virtual void SendEvent_DTMFDone(int32_t channel, int32_t reason, const char* digits) = 0;
    virtual void SendEvent_DTMFKeyDown(int32_t channel, int32_t key, uint32_t ticks) = 0;
    virtual void SendEvent_DTMFKeyUp(int32_t channel, int32_t key, uint32_t ticks) = 0;
    virtual void SendEvent_ToneDetected(int32_t channel, int32_t frequency) = 0;
    virtual void SendEvent_FaxDone(int32_t channel, int32_t pages, int32_t error, bool remoteFax,
                                   const char* faxId) = 0;
    virtual void SendEvent_DXAudioStatus(int32_t channel, int32_t status, const char* file) = 0;

    // SIP accounts, subscriptions and messages (routed as channel 0).
    virtual void SendEvent_RegStatus(int32_t account, int32_t status, int32_t regTime) = 0;
    virtual void SendEvent_SubscribeStatus(int32_t account, int32_t status, int32_t regTime) = 0;
    virtual void SendEvent_MessageTextDelivered(int32_t channel, int32_t code,
                                                const char* text) = 0;
    virtual void SendEvent_NotifySMS(const char* msgWaiting, const char* msgAccount,
                                     const char* voiceMsg) = 0;

    // Lines written between the two reach the transport with one wake-up,
    // at the release (see EventLineBatch).
    virtual void HoldWakes() {}
    virtual void ReleaseWakes() {}
};

// While it lives, the event lines of this and any other thread wake the
// command transport once, when it ends, instead of once a line: for one
// piece of work that raises several lines (a SIP request's events), since
// each wake-up can hand the CPU to the transport's thread. The lines keep
// their order.
class EventLineBatch {
  public:
    EventLineBatch();
    ~EventLineBatch();
    EventLineBatch(const EventLineBatch&) = delete;
    EventLineBatch& operator=(const EventLineBatch&) = delete;

  private:
    CQZEventLineWriter* m_pWriter;
};

// Registers the writer (null clears it). The object must outlive its
// registration.
void SetEventLineWriter(CQZEventLineWriter* writer);
CQZEventLineWriter* GetEventLineWriter();

// The writer to use now: null while the command-server switch is off or no
// writer is registered, so every caller tests one pointer.
CQZEventLineWriter* GetActiveEventLineWriter();

} // namespace QZAPI
