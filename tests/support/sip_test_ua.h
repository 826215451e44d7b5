#pragma once
// A small user agent on CQZSIPGroup for tests and benchmarks against real
// peers: it listens on 127.0.0.1 (a free port), answers an INVITE with 180
// and then 200 (at once, or after a delay), a BYE with 200, a CANCEL with
// 487 and 200, and any other request with 200. Its pump thread takes the
// stack's events every 2 ms as the engine's server thread does.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "sipstack/CQZSIPGroup.h"

namespace qztest {

class SipTestUA {
public:
    struct Options {
        // The 200 to an INVITE follows its 180 after this long; a CANCEL
        // that comes first ends the call with 487.
        std::chrono::milliseconds answerDelay{0};
    };

    struct Counters {
        std::atomic<int> invites{0};
        std::atomic<int> acks{0};
        std::atomic<int> byes{0};
        std::atomic<int> cancels{0};
        std::atomic<int> timeouts{0};
    };

    SipTestUA();
    explicit SipTestUA(Options options);
    ~SipTestUA();
    SipTestUA(const SipTestUA&) = delete;
    SipTestUA& operator=(const SipTestUA&) = delete;

    // Opens and starts the stack and the pump; false when any step fails.
    bool Start();
    uint16_t Port() const { return m_port; }
    size_t DialogCount() const;
    const Counters& Count() const { return m_counters; }

private:
    struct FreeMessage {
        QZSIPAPI::CQZSIPGroup* group;
        void operator()(QZSIPAPI::sip_msg* message) const { group->FreeMessage(message); }
    };
    using Message = std::unique_ptr<QZSIPAPI::sip_msg, FreeMessage>;
    struct PendingAnswer {
        Message invite;
        std::chrono::steady_clock::time_point due;
    };

    void Pump();
    void Handle(const QZSIPAPI::QZSIPEvent& event);
    void HandleRequest(Message request, uint32_t id);
    void AnswerDue();

    Options m_options;
    QZSIPAPI::CQZSIPGroup m_group{0};
    uint16_t m_port = 0;
    Counters m_counters;
    // Touched by the pump thread only.
    std::map<uint32_t, PendingAnswer> m_pending;
    std::set<uint32_t> m_ringing;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace qztest
