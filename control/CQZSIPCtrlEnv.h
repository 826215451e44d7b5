#pragma once
// CQZSIPCtrlEnv: the environment of one control. Its receivers run on the
// engine's threads (the command client thread for event lines); each turns
// its call into a record on the control's queue, which the control fires as
// events on the host's thread. The control detaches itself before it goes,
// so a late event line never reaches a released control.
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "api/CQZAPIEnv.h"
#include "control/QZSIPEventParamList.h"

namespace QZAPI {

class CQZSIPAPICtrl;

class CQZSIPCtrlEnv : public CQZAPIEnv {
  public:
    explicit CQZSIPCtrlEnv(CQZSIPAPICtrl* control);
    ~CQZSIPCtrlEnv() override;

    // After this no receiver posts to the control.
    void DetachControl();
    bool IsStarted() const { return m_bStarted; }

    bool Start() override;
    bool Stop() override;

    // Every receiver runs the environment's own work first, then queues
    // its record for the host's thread.
    void On_RecvConnected(int32_t channel) override;
    void On_RecvOffered(int32_t channel, const char* caller, const char* callee,
                        const char* destAddr, const char* viaAddr, const char* ip,
                        uint16_t port) override;
    void On_RecvDialing(int32_t channel, const char* caller, const char* callee) override;
    void On_RecvRinging(int32_t channel) override;
    void On_RecvSessionProgress(int32_t channel) override;
    void On_RecvIdle(int32_t channel, int32_t code, const char* description) override;
    void On_RecvHolding(int32_t channel, int32_t status) override;
    void On_RecvTransfering(int32_t channel, const char* target, const char* callId,
                            const char* fromTag, const char* toTag) override;
    void On_RecvAudioPlayDone(int32_t channel, int32_t reason, const char* digits) override;
    void On_RecvAudioRecordDone(int32_t channel, int32_t reason, const char* digits) override;
    void On_RecvAudioStatus(int32_t channel, int32_t resource, int32_t status,
                            uint32_t bytesDone) override;
    void On_RecvConfAudioStatus(int32_t conference, int32_t resource, int32_t status,
                                uint32_t bytesDone) override;
    void On_RecvConfAudioPlayDone(int32_t conference, int32_t reason, const char* digits) override;
    void On_RecvConfAudioRecordDone(int32_t conference, int32_t reason,
                                    const char* digits) override;
    void On_RecvDXAudioStatus(int32_t channel, int32_t status, const char* file) override;
    // Fire at once, on the engine's thread: the host may change a sent
    // packet's bytes during the event.
    void On_RTPPacketIn(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                        uint16_t sequence, uint32_t timestamp, int64_t utcMs) override;
    void On_RTPPacketOut(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                         uint16_t sequence, uint32_t timestamp, int64_t utcMs) override;
    // The control has no events for these.
    void On_LocalSoundCaptured(int32_t, int32_t, uint8_t*, int32_t, uint16_t, uint32_t,
                               int64_t) override {}
    void On_LocalSoundRendered(int32_t, int32_t, uint8_t*, int32_t, uint16_t, uint32_t,
                               int64_t) override {}
    void On_RecvFaxDone(int32_t) override {}
    void On_RecvFaxStatus(int32_t, int32_t) override {}
    void On_VoiceActivity(int32_t channel, int32_t direction, int32_t on, int32_t level,
                          void* reserved) override;
    void On_RecvDTMFDone(int32_t channel, int32_t reason, const char* digits) override;
    void On_RecvDTMFKeyDown(int32_t channel, uint8_t key, uint32_t ticks) override;
    void On_RecvDTMFKeyUp(int32_t channel, uint8_t key, uint32_t ticks) override;
    void On_RecvToneDetected(int32_t channel, int32_t frequency) override;
    void On_RecvStatus(int32_t first, int32_t second, int32_t status) override;
    void On_RecvRegStatus(int32_t account, int32_t status, int32_t regTime) override;
    void On_RecvError(int32_t channel, int32_t reason) override;
    void On_RecvNotifySMS(const char* msgWaiting, const char* msgAccount,
                          const char* voiceMsg) override;
    void On_RecvNotifyPresence(int32_t id, const char* state, const char* contentType,
                               const char* content) override;
    void On_RecvMessageText(int32_t channel, const char* from, const char* to,
                            const char* destAddr, const char* viaAddr,
                            const char* content) override;
    void On_RecvMessageTextDelivered(int32_t channel, int32_t code, const char* text) override;

    void On_DetectHumanVoiceDone(int32_t channel, int32_t result) override;
    void On_RecvNoAudio(int32_t channel, void* reserved) override;
    void On_RecvTimer(int32_t channel) override;
    void On_SIPMsg(int32_t direction, const char* srcIp, uint16_t srcPort, const char* dstIp,
                   uint16_t dstPort, const char* text, int32_t length) override;
    void On_ProxyUserRegistered(int32_t site,
                                const QZSIPAPI::ProxyRegistration& registration) override;

    void On_ProxyUserSubscribed(int32_t proxy, const char* from, const char* to,
                                const char* requestUri, const char* via, const char* callId,
                                const char* srcIp, uint16_t srcPort) override;
    void On_ProxyCallTransaction(int32_t proxy, int32_t session, const char* from,
                                 const char* to, const char* requestUri, const char* via,
                                 const char* realContact, int64_t begin, int64_t end,
                                 int32_t statusCode, int32_t resultCode,
                                 const char* resultText) override;
    // Queued for the host, and answered "sip:undefined" at once: the proxy
    // waits for the host's ProxySetNewCallSessionAddr.
    std::string On_ProxyNewCallSession(int32_t proxy, int32_t session, int32_t message,
                                       const char* from, const char* to,
                                       const char* requestUri, const char* via,
                                       const char* srcIp, uint16_t srcPort,
                                       bool credit) override;
    void On_ProxyCallSessionStatus(int32_t proxy, int32_t session, int64_t begin, int64_t end,
                                   int32_t status, const char* from, const char* to,
                                   const char* requestUri, const char* via,
                                   const char* realContact) override;

    // Texts longer than this are cut, so each stays one host string.
    static constexpr size_t kMaxEventText = QZSIPEventParamList::kTextSize - 1;

  private:
    struct Values {
        int32_t v1 = 0, v2 = 0, v3 = 0;
        int32_t reserved = 0;
    };
    // Queues the record; texts, when given, go with it in a list of the
    // pool, and times (seconds since 1970) ride in the list whole. Without
    // a list the event is dropped and logged; a record that cannot be
    // queued gives its list back.
    void Post(const char* receiver, uint32_t code, int32_t id, Values values,
              std::initializer_list<std::string_view> texts, int64_t time1 = 0,
              int64_t time2 = 0);
    void FireRTPPacket(int32_t channel, int32_t in, int32_t format, uint8_t* data,
                       int32_t length, uint16_t sequence, uint32_t timestamp);

    std::mutex m_controlMutex;
    CQZSIPAPICtrl* m_pControl; // null once detached
    bool m_bStarted = false;
};

} // namespace QZAPI
