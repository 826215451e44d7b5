#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "api/CQZAPIEnv.h"

namespace qzhost {

// The environment of qzsiphost: every event that reaches it becomes one
// readable line ("Dialing ch=0 caller=alice callee=bob"), queued on the
// command client thread and taken by the main thread, which prints it.
class HostEnvironment : public QZAPI::CQZAPIEnv {
  public:
    // The lines queued since the last call, oldest first.
    std::vector<std::string> TakeLines();

    void On_RecvConnected(int32_t ch) override;
    void On_RecvOffered(int32_t ch, const char* caller, const char* callee, const char* destAddr,
                        const char* viaAddr, const char* ip, uint16_t port) override;
    void On_RecvDialing(int32_t ch, const char* caller, const char* callee) override;
    void On_RecvRinging(int32_t ch) override;
    void On_RecvSessionProgress(int32_t ch) override;
    void On_RecvIdle(int32_t ch, int32_t code, const char* description) override;
    void On_RecvHolding(int32_t ch, int32_t status) override;
    void On_RecvTransfering(int32_t ch, const char* target, const char* callId, const char* fromTag,
                            const char* toTag) override;
    void On_RecvAudioPlayDone(int32_t ch, int32_t reason, const char* digits) override;
    void On_RecvAudioRecordDone(int32_t ch, int32_t reason, const char* digits) override;
    void On_RecvAudioStatus(int32_t ch, int32_t resource, int32_t status,
                            uint32_t bytesDone) override;
    void On_RecvConfAudioStatus(int32_t conf, int32_t resource, int32_t status,
                                uint32_t bytesDone) override;
    void On_RecvConfAudioPlayDone(int32_t conf, int32_t reason, const char* digits) override;
    void On_RecvConfAudioRecordDone(int32_t conf, int32_t reason, const char* digits) override;
    void On_RecvDXAudioStatus(int32_t ch, int32_t status, const char* file) override;
    void On_RecvDTMFDone(int32_t ch, int32_t reason, const char* digits) override;
    void On_RecvDTMFKeyDown(int32_t ch, uint8_t key, uint32_t ticks) override;
    void On_RecvDTMFKeyUp(int32_t ch, uint8_t key, uint32_t ticks) override;
    void On_RecvToneDetected(int32_t ch, int32_t frequency) override;
    void On_RecvFaxDone(int32_t ch) override;
    void On_RecvFaxStatus(int32_t ch, int32_t status) override;
    void On_RecvStatus(int32_t first, int32_t second, int32_t status) override;
    void On_RecvRegStatus(int32_t account, int32_t status, int32_t regTime) override;
    void On_RecvSubscribeStatus(int32_t account, int32_t status, int32_t time) override;
    void On_RecvError(int32_t ch, int32_t reason) override;
    void On_RecvNotifySMS(const char* msgWaiting, const char* msgAccount,
                          const char* voiceMsg) override;
    void On_RecvNotifyPresence(int32_t id, const char* state, const char* contentType,
                               const char* content) override;
    void On_RecvMessageText(int32_t ch, const char* from, const char* to, const char* destAddr,
                            const char* viaAddr, const char* content) override;
    void On_RecvMessageTextDelivered(int32_t ch, int32_t code, const char* text) override;

  private:
    void Queue(std::string line);

    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace qzhost
