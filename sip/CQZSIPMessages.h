#pragma once
// CQZSIPMessages: the MESSAGE requests (RFC 3428) the host sends. Each one
// stays pending until its final answer, a failure of the stack or a
// 6-second time-out, and is reported exactly once as "MessageTextDelivered".
// A challenge is answered once, with the credentials of the account the
// message goes out under; the pending message names its account by handle,
// so an account removed meanwhile is simply no longer found.
//
// Not thread-safe: the SIP server calls every operation under its mutex and
// the accounts' lock, so that an answer cannot overtake the filing of its
// request.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "sip/CQZSIPAccounts.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

class CQZSIPMessages {
  public:
    static constexpr int64_t kTimeoutSeconds = 6;

    CQZSIPMessages(QZSIPAccountTransport& transport, const CQZSIPAccounts& accounts)
        : m_Transport(transport), m_Accounts(accounts) {}
    ~CQZSIPMessages();
    CQZSIPMessages(const CQZSIPMessages&) = delete;
    CQZSIPMessages& operator=(const CQZSIPMessages&) = delete;

    // Sends the text from `from` to `to` (both used as they stand in From
    // and To) for the channel. False, with nothing kept and nothing
    // reported, when the To names no user or no host.
    bool Send(int32_t channel, const std::string& from, const std::string& to,
              const std::string& content, int64_t now);
    // Once a second: messages pending for more than 6 s are reported 408.
    void Check(int64_t now);

    // Answers and failures of the messages' transactions: 0 when a pending
    // message took it.
    int32_t OnOK(uint32_t connectionId, const sip_msg& response);
    int32_t OnChallenge(uint32_t connectionId, const sip_msg& response, int64_t now);
    int32_t OnError(uint32_t connectionId, const sip_msg& message);

    size_t PendingCount() const { return m_Pending.size(); }
    void Clear();

  private:
    struct Pending {
        int32_t channel = 0;
        int32_t state = 1; // 1 sent, 2 sent again with credentials
        std::unique_ptr<sip_msg> message;
        uint32_t connection_id = 0;
        uint32_t account = 0; // handle; 0 for none
        int32_t cseq = 0;
        int64_t time = 0;
    };
    using Iterator = std::list<Pending>::iterator;

    Iterator FindConnection(uint32_t connectionId);
    // Reports the message with the answer's code and reason (the fallback
    // when the status line cannot be read) and forgets it.
    void Finish(Iterator it, const sip_msg& answer, int32_t fallbackCode, const char* fallbackText);
    bool ResendWithAuth(Pending& pending, const sip_msg& challenge, int64_t now);

    QZSIPAccountTransport& m_Transport;
    const CQZSIPAccounts& m_Accounts;
    std::list<Pending> m_Pending;
};

} // namespace QZSIPAPI
