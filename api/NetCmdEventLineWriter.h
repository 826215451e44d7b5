/*
 * Bridges an abstract interface to free functions, so code that holds only the base class needs to
 * know nothing about how a line is written or routed. The overrides pass their arguments on
 * without checking or keeping them. The class has no fields, so any state the calls share, such as
 * held wakes, lives behind the free functions. A new event needs matching changes in the base
 * class, here and in the implementation.
 */
#pragma once
#include "telephony/CQZEventLineWriter.h"

namespace QZAPI {

// The event-line writers as the object model reaches them: each operation
// writes its line through the writer of the same name (netcmd_events.h).
// Registered for the whole program (see QZModuleGlobals).
class NetCmdEventLineWriter : public CQZEventLineWriter {
  public:
    // override makes the compiler reject a signature that drifts from the base class; without it a
    // changed parameter type would declare a separate function that calls through the interface
    // never reach.
    void SendEvent_Connected(int32_t channel) override;
    // A caller can place several events between this and ReleaseWakes; the class does not check
    // that the two come in pairs.
    void HoldWakes() override;
    void ReleaseWakes() override;
    void SendEvent_Dialing(int32_t channel, const char* caller, const char* callee) override;
    void SendEvent_Ringing(int32_t channel) override;
    void SendEvent_SessionProgress(int32_t channel) override;
    void SendEvent_Offered(int32_t channel, const char* caller, const char* callee,
                           const char* destAddr, const char* viaAddr, const char* ip,
                           uint16_t port) override;
    void SendEvent_Idle(int32_t channel, int32_t code, const char* text) override;
    void SendEvent_Holding(int32_t channel, int32_t status) override;
    void SendEvent_Transfering(int32_t channel, const char* callee, const char* callId,
                               const char* fromTag, const char* toTag) override;
    void SendEvent_AudioPlayDone(int32_t dspKind, int32_t channel, int32_t reason,
                                 const char* digits) override;
    void SendEvent_AudioRecordDone(int32_t dspKind, int32_t channel, int32_t reason,
                                   const char* digits) override;
    // bytesDone is unsigned and can exceed the int32_t range, so it must stay uint32_t in each
    // layer it passes.
    void SendEvent_AudioStatus(int32_t dspKind, int32_t channel, int32_t resource, int32_t status,
                               uint32_t bytesDone) override;
    void SendEvent_DTMFDone(int32_t channel, int32_t reason, const char* digits) override;
    void SendEvent_DTMFKeyDown(int32_t channel, int32_t key, uint32_t ticks) override;
    void SendEvent_DTMFKeyUp(int32_t channel, int32_t key, uint32_t ticks) override;
    void SendEvent_ToneDetected(int32_t channel, int32_t frequency) override;
    void SendEvent_FaxDone(int32_t channel, int32_t pages, int32_t error, bool remoteFax,
                           const char* faxId) override;
    void SendEvent_DXAudioStatus(int32_t channel, int32_t status, const char* file) override;
    void SendEvent_RegStatus(int32_t account, int32_t status, int32_t regTime) override;
    void SendEvent_SubscribeStatus(int32_t account, int32_t status, int32_t regTime) override;
    void SendEvent_MessageTextDelivered(int32_t channel, int32_t code, const char* text) override;
    void SendEvent_NotifySMS(const char* msgWaiting, const char* msgAccount,
                             const char* voiceMsg) override;
};

} // namespace QZAPI
