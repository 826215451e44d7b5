#pragma once
// CQZAPIEnvWrapper: the environment behind the C interface. Each receiver
// runs the environment's own behaviour first and then the host's callback
// of the same name, when one is set. The table entries are set on the
// host's thread and read on the engine's threads, so each is atomic: a
// callback removed while a receiver runs may still be called that once.
#include <atomic>

#include "api/CQZAPIEnv.h"
#include "include/qzsip/qzsipapi.h"

namespace QZAPI {

// The host's callbacks, all null after construction.
struct QZAPICallbackTable {
#define QZAPI_CALLBACK(name) std::atomic<QZAPI_##name##_t> name{nullptr};
#include "capi/callback_list.def"
};

class CQZAPIEnvWrapper : public CQZAPIEnv {
  public:
    // The buffer the host writes a new proxied call's routing answer into.
    static constexpr int32_t kRoutingAnswerSize = 1024;

    CQZAPIEnvWrapper() = default;
    ~CQZAPIEnvWrapper() override;

    QZAPICallbackTable& Callbacks() { return m_callbacks; }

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
    void On_RTPPacketIn(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                        uint16_t sequence, uint32_t timestamp, int64_t utcMs) override;
    void On_RTPPacketOut(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                         uint16_t sequence, uint32_t timestamp, int64_t utcMs) override;
    void On_LocalSoundCaptured(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                               uint16_t sequence, uint32_t timestamp, int64_t utcMs) override;
    void On_LocalSoundRendered(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                               uint16_t sequence, uint32_t timestamp, int64_t utcMs) override;
    void On_VoiceActivity(int32_t channel, int32_t direction, int32_t on, int32_t level,
                          void* reserved) override;
    void On_RecvDTMFDone(int32_t channel, int32_t reason, const char* digits) override;
    void On_RecvDTMFKeyDown(int32_t channel, uint8_t key, uint32_t ticks) override;
    void On_RecvDTMFKeyUp(int32_t channel, uint8_t key, uint32_t ticks) override;
    void On_RecvToneDetected(int32_t channel, int32_t frequency) override;
    void On_RecvStatus(int32_t first, int32_t second, int32_t status) override;
    void On_RecvRegStatus(int32_t account, int32_t status, int32_t regTime) override;
    void On_RecvSubscribeStatus(int32_t account, int32_t status, int32_t time) override;
    void On_RecvError(int32_t channel, int32_t reason) override;
    void On_RecvNotifySMS(const char* msgWaiting, const char* msgAccount,
                          const char* voiceMsg) override;
    void On_RecvNotifyPresence(int32_t id, const char* state, const char* contentType,
                               const char* content) override;
    void On_RecvMessageText(int32_t channel, const char* from, const char* to,
                            const char* destAddr, const char* viaAddr,
                            const char* content) override;
    void On_RecvMessageTextDelivered(int32_t channel, int32_t code, const char* text) override;
    void On_ProxyUserRegistered(int32_t site,
                                const QZSIPAPI::ProxyRegistration& registration) override;

    // The proxy's own report forms stay the environment's.
    using CQZAPIEnv::On_ProxyCallSessionStatus;
    using CQZAPIEnv::On_ProxyCallTransaction;
    using CQZAPIEnv::On_ProxyNewCallSession;
    void On_DetectHumanVoiceDone(int32_t channel, int32_t result) override;
    void On_RecvNoAudio(int32_t channel, void* reserved) override;
    void On_RecvTimer(int32_t channel) override;
    void On_SIPMsg(int32_t direction, const char* srcIp, uint16_t srcPort, const char* dstIp,
                   uint16_t dstPort, const char* text, int32_t length) override;
    void On_ProxyUserSubscribed(int32_t proxy, const char* from, const char* to,
                                const char* requestUri, const char* via, const char* callId,
                                const char* srcIp, uint16_t srcPort) override;
    void On_ProxyCallTransaction(int32_t proxy, int32_t session, const char* from,
                                 const char* to, const char* requestUri, const char* via,
                                 const char* realContact, int64_t begin, int64_t end,
                                 int32_t statusCode, int32_t resultCode,
                                 const char* resultText) override;
    // The host's answer when it set a callback, else the environment's.
    std::string On_ProxyNewCallSession(int32_t proxy, int32_t session, int32_t message,
                                       const char* from, const char* to,
                                       const char* requestUri, const char* via,
                                       const char* srcIp, uint16_t srcPort,
                                       bool credit) override;
    void On_ProxyCallSessionStatus(int32_t proxy, int32_t session, int64_t begin, int64_t end,
                                   int32_t status, const char* from, const char* to,
                                   const char* requestUri, const char* via,
                                   const char* realContact) override;

  private:
    QZAPICallbackTable m_callbacks;
};

// The environment of the C interface: at most one per process.
CQZAPIEnvWrapper* GetGlobalEnvWrapper();
// False when one exists already (nothing changes).
bool CreateGlobalEnvWrapper();
// Stops the engine when it runs and deletes the environment.
void DestroyGlobalEnvWrapper();

} // namespace QZAPI
