#pragma once
// Final answers we gave to the peer's non-INVITE requests whose exchange,
// and often dialog, ended with them (a BYE, an OPTIONS, a MESSAGE): for
// 64*T1 (32 s, Timer J) a copy of such a request is answered again with the
// same text instead of being taken as a new request (RFC 3261 17.2.2). A
// peer that repeats its BYE while our 200 is on the way would otherwise get
// 481 and take the call as failed. Owned by the stack and used only under
// its mutex.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sipstack/sip_expiring_store.h"
#include "sipstack/sip_sent_text.h"

namespace QZSIPAPI {

class sip_dialog_request;
class sip_msg;

class sip_answered_requests {
public:
    static constexpr int64_t kLifetimeSeconds = 32;
    // Answers kept at most; the oldest go first. An entry is the answer's
    // text (a few hundred bytes) and its keys.
    static constexpr size_t kMaxEntries = 100000;

    using Answer = sip_sent_text;

    sip_answered_requests() = default;
    sip_answered_requests(const sip_answered_requests&) = delete;
    sip_answered_requests& operator=(const sip_answered_requests&) = delete;

    // Keeps the answer that went to `addr`:`port` for the request it
    // answers (`callId`: its whole Call-ID); INVITE and ACK are not kept
    // (their copies have their own rules).
    void Remember(const sip_dialog_request& request, std::string_view callId, std::string answer,
                  uint32_t addr, uint16_t port, int64_t now);
    // The answer this request is a copy of the answered request of, or null.
    const Answer* Match(std::string_view callId, const sip_msg& request) const;
    void Expire(int64_t now) { m_answers.Expire(now); }
    size_t Count() const { return m_answers.Count(); }
    void Clear() { m_answers.Clear(); }

private:
    // Keyed by the request's Call-ID, From tag, branch, CSeq and method.
    sip_expiring_store<Answer> m_answers{kMaxEntries};
};

}  // namespace QZSIPAPI
