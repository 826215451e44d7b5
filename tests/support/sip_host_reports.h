#pragma once
// The SIP layer's direct reports to the environment, recorded for a test:
// the texts of received MESSAGE and presence NOTIFY requests. Registered
// while the object lives; one instance at a time.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sip/CQZSIPHostReports.h"

namespace qztest {

class RecordingSIPHostReports : public QZSIPAPI::CQZSIPHostReports {
  public:
    struct Notify {
        int32_t id;
        std::string state, contentType, body;
    };
    struct Message {
        int32_t channel;
        std::string from, to, requestUri, via, text;
    };

    RecordingSIPHostReports();
    ~RecordingSIPHostReports() override;
    RecordingSIPHostReports(const RecordingSIPHostReports&) = delete;
    RecordingSIPHostReports& operator=(const RecordingSIPHostReports&) = delete;

    void PostNoAudio(int32_t) override {}
    void PostVoiceActivity(int32_t, int32_t, int32_t) override {}
    void OnRTPPacketIn(int32_t, int32_t, uint8_t*, int32_t, uint16_t, uint32_t, int64_t) override {}
    void OnRTPPacketOut(int32_t, int32_t, uint8_t*, int32_t, uint16_t, uint32_t, int64_t) override {}
    void OnRecvMessageText(int32_t channel, const char* from, const char* to,
                           const char* requestUri, const char* via, const char* text) override;
    void OnRecvNotifyPresence(int32_t id, const char* state, const char* contentType,
                              const char* body) override;

    std::vector<Notify> Notifies() const;
    std::vector<Message> Messages() const;
    // The first NOTIFY whose body holds the text, waiting up to timeout.
    std::optional<Notify> WaitForNotify(const std::string& bodyText,
                                        std::chrono::milliseconds timeout);

  private:
    mutable std::mutex m_mutex;
    std::vector<Notify> m_notifies;
    std::vector<Message> m_messages;
};

}  // namespace qztest
