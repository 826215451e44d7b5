/*
 * Keeps a plain-text copy of each request the code under test sends, and lists its status reports
 * in call order, so a test can compare them afterwards. SendRequest also fills in the Call-ID and
 * branch and hands out request ids, as the real stack would. A test typically triggers a send,
 * reads the newest entry in sent, builds the peer's reply with Answer and passes that to the code
 * under test. The lists have no lock, so sending and checking must not overlap on different
 * threads.
 */
#pragma once
// What the accounts and the pending MESSAGEs send and report, recorded by a
// stand-in for the SIP server, plus the answers tests hand back to them.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sip/CQZSIPAccounts.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI::fake {

// Numbers such as expires and cseq stay text here, exactly as the message carried them; only the
// port is numeric.
struct SentRequest {
    std::string host;
    uint16_t port = 0;
    std::string method, expires, callId, cseq, contact, from, to, uri, event, accept, body, branch;
    std::string authUser, authRealm, authNonce, authUri, authQop, password, proxyAuthUser,
        proxyAuthUri;
};

// Used for both registration and subscription reports. The defaulted comparison lets a test
// compare a whole vector of them at once.
struct StatusLine {
    int32_t index, status, expires;
    bool operator==(const StatusLine&) const = default;
};

struct Delivered {
    int32_t channel, code;
    std::string text;
    bool operator==(const Delivered&) const = default;
};

class FakeTransport : public QZSIPAccountTransport {
  public:
    // Returns the request's id, or 0 for a failed send. A failed send records nothing, uses up no
    // id and leaves the message unchanged.
    uint32_t SendRequest(sip_msg& r, const std::string& host, uint16_t port) override {
        if (failSends) return 0;
        SentRequest s;
        s.host = host;
        s.port = port;
        // Copies the value into a string of its own, so the record doesn't depend on the message,
        // which is changed below and may not outlive the call.
        const auto v = [&](uint32_t e) { return std::string(r.IEValue(e)); };
        s.method = v(QZ_IE_SIP_REQUEST_LINE_METHOD);
        s.expires = v(QZ_IE_SIP_EXPIRES);
        s.cseq = v(QZ_IE_SIP_CSEQ_NUMBER);
        s.contact = v(QZ_IE_SIP_CONTACT);
        s.from = v(QZ_IE_SIP_FROM);
        s.to = v(QZ_IE_SIP_TO);
        s.uri = v(QZ_IE_SIP_REQUEST_LINE_URI);
        s.event = v(QZ_IE_SIP_EVENT);
        s.accept = v(QZ_IE_SIP_ACCEPT);
        s.body = v(QZ_IE_TEXT_PLAIN_BODY);
        s.authUser = v(QZ_IE_SIP_WWW_AUTH_RESP_USERNAME);
        s.authRealm = v(QZ_IE_SIP_WWW_AUTH_RESP_REALM);
        s.authNonce = v(QZ_IE_SIP_WWW_AUTH_RESP_NONCE);
        s.authUri = v(QZ_IE_SIP_WWW_AUTH_RESP_URI);
        s.authQop = v(QZ_IE_SIP_WWW_AUTH_RESP_QOP);
        s.password = v(QZ_IE_SIP_WWW_AUTH_RESP_PASSWORD);
        s.proxyAuthUser = v(QZ_IE_SIP_PROXY_AUTH_RESP_USERNAME);
        s.proxyAuthUri = v(QZ_IE_SIP_PROXY_AUTH_RESP_URI);
        // The stack gives a new request its Call-ID and branch; a reused
        // Call-ID stays.
        if (r.IEValue(QZ_IE_SIP_CALLID).empty())
            r.PutIE(QZ_IE_SIP_CALLID, 0, "call" + std::to_string(nextId));
        // Written into the caller's message, so the caller can read it back after the send. The
        // first request gets call100 and z9hG4bK100; one sent again with its Call-ID but no branch
        // gets only a new branch.
        if (r.IEValue(QZ_IE_SIP_VIA_BRANCH).empty())
            r.PutIE(QZ_IE_SIP_VIA_BRANCH, 0, "z9hG4bK" + std::to_string(nextId));
        // Read only now, since a new request had neither value before the lines above.
        s.callId = v(QZ_IE_SIP_CALLID);
        s.branch = v(QZ_IE_SIP_VIA_BRANCH);
        sent.push_back(s);
        // Counts up after the return value is taken, so the id equals the number in the generated
        // Call-ID and branch.
        return nextId++;
    }
    void SendRaw(const std::string& text, const std::string& host, uint16_t port) override {
        raw.push_back(text + "@" + host + ":" + std::to_string(port));
    }
    std::string SentBy(const std::string&) override { return "10.0.0.5:5062"; }
    std::string MessageSentBy(const std::string& host) override {
        // Remembers which host the address was asked for, as the answer itself is the same for
        // every host.
        messageSentByHost = host;
        return "10.0.0.5:5062";
    }
    std::string UserAgent() override { return "QZAPISIPUA"; }
    void ReportRegStatus(int32_t index, int32_t status, int32_t expires) override {
        events.push_back({index, status, expires});
    }
    void ReportSubscribeStatus(int32_t index, int32_t status, int32_t expires) override {
        subscribeEvents.push_back({index, status, expires});
    }
    void ReportMessageDelivered(int32_t channel, int32_t code, const std::string& text) override {
        delivered.push_back({channel, code, text});
    }

    std::vector<SentRequest> sent;
    std::vector<std::string> raw;
    std::vector<StatusLine> events;
    std::vector<StatusLine> subscribeEvents;
    std::vector<Delivered> delivered;
    std::string messageSentByHost;
    uint32_t nextId = 100;
    bool failSends = false;
};

inline std::unique_ptr<sip_msg> Answer(const std::vector<std::pair<uint32_t, std::string>>& values) {
    auto m = std::make_unique<sip_msg>();
    // The current count is the next free index, so an element listed twice is added as a second
    // occurrence and does not replace the first.
    for (const auto& [element, text] : values) m->AddIE(element, m->GetIECount(element), text);
    return m;
}

} // namespace QZSIPAPI::fake
