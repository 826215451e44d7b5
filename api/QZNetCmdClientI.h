#pragma once
#include <cstdint>

#include "base/CQZEventInterface.h"

namespace QZAPI {

class CBaseThread;

// The receivers through which everything that happens in the engine reaches
// the environment: the command client thread calls one per event line
// (handleClientCmd), engine code calls some directly, and the object's own
// event queue carries the rest. Every receiver does nothing here and the four
// mixer operations answer false; the environment overrides them. Texts are
// never null. Channels are global channel numbers.
//
// Constructing an object makes it the global event interface; destroying it
// clears that while it still is the one.
class QZNetCmdClientI : public CQZEventInterface {
  public:
    QZNetCmdClientI();
    ~QZNetCmdClientI() override;

    virtual bool OpenMicVolumeCtrl() { return false; }
    virtual bool CloseMicVolumeCtrl() { return false; }
    virtual bool OpenSpeakerVolumeCtrl() { return false; }
    virtual bool CloseSpeakerVolumeCtrl() { return false; }

    virtual void On_RecvConnected(int32_t /*channel*/) {}
    virtual void On_RecvOffered(int32_t /*channel*/, const char* /*caller*/, const char* /*callee*/,
                                const char* /*destAddr*/, const char* /*viaAddr*/,
                                const char* /*ip*/, uint16_t /*port*/) {}
    virtual void On_RecvDialing(int32_t /*channel*/, const char* /*caller*/,
                                const char* /*callee*/) {}
    virtual void On_RecvRinging(int32_t /*channel*/) {}
    virtual void On_RecvSessionProgress(int32_t /*channel*/) {}
    virtual void On_RecvIdle(int32_t /*channel*/, int32_t /*code*/, const char* /*description*/) {}
    virtual void On_RecvHolding(int32_t /*channel*/, int32_t /*status*/) {}
    virtual void On_RecvTransfering(int32_t /*channel*/, const char* /*target*/,
                                    const char* /*callId*/, const char* /*fromTag*/,
                                    const char* /*toTag*/) {}
    virtual void On_RecvAudioPlayDone(int32_t /*channel*/, int32_t /*reason*/,
                                      const char* /*digits*/) {}
    virtual void On_RecvAudioRecordDone(int32_t /*channel*/, int32_t /*reason*/,
                                        const char* /*digits*/) {}
    virtual void On_RecvAudioStatus(int32_t /*channel*/, int32_t /*resource*/, int32_t /*status*/,
                                    uint32_t /*bytesDone*/) {}
    virtual void On_RecvConfAudioStatus(int32_t /*conference*/, int32_t /*resource*/,
                                        int32_t /*status*/, uint32_t /*bytesDone*/) {}
    virtual void On_RecvConfAudioPlayDone(int32_t /*conference*/, int32_t /*reason*/,
                                          const char* /*digits*/) {}
    virtual void On_RecvConfAudioRecordDone(int32_t /*conference*/, int32_t /*reason*/,
                                            const char* /*digits*/) {}
    virtual void On_RecvDXAudioStatus(int32_t /*channel*/, int32_t /*status*/,
                                      const char* /*file*/) {}
    // Audio reports: channel, report format, bytes, their length, RTP
    // sequence number and timestamp, and the wall-clock time in ms.
    virtual void On_RTPPacketIn(int32_t /*channel*/, int32_t /*format*/, uint8_t* /*data*/,
                                int32_t /*length*/, uint16_t /*sequence*/, uint32_t /*timestamp*/,
                                int64_t /*utcMs*/) {}
    virtual void On_RTPPacketOut(int32_t /*channel*/, int32_t /*format*/, uint8_t* /*data*/,
                                 int32_t /*length*/, uint16_t /*sequence*/, uint32_t /*timestamp*/,
                                 int64_t /*utcMs*/) {}
    virtual void On_LocalSoundCaptured(int32_t /*channel*/, int32_t /*format*/, uint8_t* /*data*/,
                                       int32_t /*length*/, uint16_t /*sequence*/,
                                       uint32_t /*timestamp*/, int64_t /*utcMs*/) {}
    virtual void On_LocalSoundRendered(int32_t /*channel*/, int32_t /*format*/, uint8_t* /*data*/,
                                       int32_t /*length*/, uint16_t /*sequence*/,
                                       uint32_t /*timestamp*/, int64_t /*utcMs*/) {}
    // direction 1 incoming, 0 outgoing; on 1 voice starts, 0 it stops.
    virtual void On_VoiceActivity(int32_t /*channel*/, int32_t /*direction*/, int32_t /*on*/,
                                  int32_t /*level*/, void* /*reserved*/) {}
    virtual void On_RecvDTMFDone(int32_t /*channel*/, int32_t /*reason*/, const char* /*digits*/) {}
    virtual void On_RecvDTMFKeyDown(int32_t /*channel*/, uint8_t /*key*/, uint32_t /*ticks*/) {}
    virtual void On_RecvDTMFKeyUp(int32_t /*channel*/, uint8_t /*key*/, uint32_t /*ticks*/) {}
    virtual void On_RecvToneDetected(int32_t /*channel*/, int32_t /*frequency*/) {}
    virtual void On_RecvFaxDone(int32_t /*channel*/) {}
    virtual void On_RecvFaxStatus(int32_t /*channel*/, int32_t /*status*/) {}
    virtual void On_RecvStatus(int32_t /*first*/, int32_t /*second*/, int32_t /*status*/) {}
    virtual void On_RecvRegStatus(int32_t /*account*/, int32_t /*status*/, int32_t /*regTime*/) {}
    virtual void On_RecvSubscribeStatus(int32_t /*account*/, int32_t /*status*/, int32_t /*time*/) {
    }
    virtual void On_RecvError(int32_t /*channel*/, int32_t /*reason*/) {}
    virtual void On_RecvNotifySMS(const char* /*msgWaiting*/, const char* /*msgAccount*/,
                                  const char* /*voiceMsg*/) {}
    virtual void On_RecvNotifyPresence(int32_t /*id*/, const char* /*state*/,
                                       const char* /*contentType*/, const char* /*content*/) {}
    virtual void On_RecvMessageText(int32_t /*channel*/, const char* /*from*/, const char* /*to*/,
                                    const char* /*destAddr*/, const char* /*viaAddr*/,
                                    const char* /*content*/) {}
    virtual void On_RecvMessageTextDelivered(int32_t /*channel*/, int32_t /*code*/,
                                             const char* /*text*/) {}

  protected:
    // Wakes the thread that drains this queue (SetEventDrainThread).
    void OnEventPosted() override;
};

// The receiver the command client thread calls and drains; null when none.
QZNetCmdClientI* GetGlobalEventInterface();
// The thread that drains the global receiver's queue, woken by each post;
// a thread clears only its own registration.
void SetEventDrainThread(CBaseThread* thread);
void ClearEventDrainThread(CBaseThread* thread);

} // namespace QZAPI
