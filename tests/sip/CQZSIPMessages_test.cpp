// The pending MESSAGEs on a clock of the test's own: the request, its
// destination, the one answer to a challenge, exactly one report per
// message (answer, refusal, stack failure or the 6-second time-out) and an
// account removed while its message is pending.
#include "sip/CQZSIPMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account_fake_transport.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {
namespace {

using fake::Answer;
using fake::Delivered;

// Base second handed in wherever a method takes the time. The tests move time by adding to it, so
// kNow + 7 means seven seconds after a send and nothing has to sleep.
constexpr int64_t kNow = 1'800'000'000;

// The status line is appended to the caller's extra elements, so a plain answer and a challenge
// share one builder. The list is taken by value because it is extended here.
std::unique_ptr<sip_msg> Status(int code, const std::string& reason,
                                std::vector<std::pair<uint32_t, std::string>> more = {}) {
    more.push_back({QZ_IE_SIP_RESPONSE_LINE_PROTVERSION, "SIP/2.0"});
    more.push_back({QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, std::to_string(code)});
    more.push_back({QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, reason});
    return Answer(more);
}

// The realm decides whether credentials are given, and cseq stands for the number of the refused
// request, from which the retry counts on: 41 here leads to 42 there.
std::unique_ptr<sip_msg> ProxyChallenge(const std::string& realm, const std::string& cseq) {
    return Status(407, "Proxy Authentication Required",
                  {{QZ_IE_SIP_PROXY_AUTH_REQ_TYPE, "Digest"},
                   {QZ_IE_SIP_PROXY_AUTH_REQ_REALM, realm},
                   {QZ_IE_SIP_PROXY_AUTH_REQ_NONCE, "n0nce"},
                   {QZ_IE_SIP_PROXY_AUTH_REQ_QOP, "auth"},
                   {QZ_IE_SIP_CSEQ_NUMBER, cseq}});
}

class MessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QZSIPAccountFields f;
        f.display_name = "Alice";
        f.user = "1001";
        f.domain = "example.test";
        f.proxy = "proxy.test:5070";
        f.password = "pw1001";
        // The returned handle is what UnregisterHandle and Erase take later; 0 would mean that no
        // account was added. It is unrelated to the ids passed to Send.
        account = accounts.Add(f, kNow);
        ASSERT_NE(account, 0u);
    }
    // Sends one message to 1002 at the account's domain.
    void SendOne(const std::string& to = "<sip:1002@example.test>") {
        // The 3 is the sender's own id, which must come back as the first value of the report.
        ASSERT_TRUE(messages.Send(3, "<sip:1001@example.test>", to, "hello", kNow));
        ASSERT_FALSE(net.sent.empty());
    }
    // Answers are matched by the transport's request id, and nextId is the one to be given out
    // next. The value is meaningful once a request has been sent, and a resend changes it.
    uint32_t LastId() const { return net.nextId - 1; }

    // Declaration order matters: accounts and messages are built on net, and messages on accounts
    // as well, so they are constructed after it and destroyed before it.
    fake::FakeTransport net;
    CQZSIPAccounts accounts{net};
    CQZSIPMessages messages{net, accounts};
    uint32_t account = 0;
};

TEST_F(MessagesTest, RequestCarriesTheAccountsIdentity) {
    // The port in the To must survive into the Request-URI, yet it must not keep the account at
    // example.test from being found for the Contact.
    SendOne("<sip:1002@example.test:5070>");
    const fake::SentRequest& r = net.sent[0];
    EXPECT_EQ(r.method, "MESSAGE");
    EXPECT_EQ(r.uri, "sip:1002@example.test:5070");
    EXPECT_EQ(r.from, "<sip:1001@example.test>");
    EXPECT_EQ(r.to, "<sip:1002@example.test:5070>");
    EXPECT_EQ(r.contact, "<sip:1001@10.0.0.5:5062>");
    EXPECT_EQ(r.body, "hello");
    // No destination: toward the Request-URI.
    EXPECT_EQ(r.host, "");
    EXPECT_EQ(net.messageSentByHost, "example.test");
    // The first CSeq is not a fixed number, so the test checks its range, with both ends allowed.
    const int cseq = std::stoi(r.cseq);
    EXPECT_GE(cseq, 1);
    EXPECT_LE(cseq, 10000);
    EXPECT_TRUE(r.proxyAuthUser.empty());
    EXPECT_EQ(messages.PendingCount(), 1u);
}

TEST_F(MessagesTest, WithoutAnAccountTheContactHasNoUser) {
    // Neither nowhere.test in the From nor other.test in the To belongs to the account, so the
    // Contact is left with the local address and port.
    ASSERT_TRUE(messages.Send(0, "<sip:x@nowhere.test>", "<sip:bob@other.test>", "hi", kNow));
    ASSERT_EQ(net.sent.size(), 1u);
    EXPECT_EQ(net.sent[0].uri, "sip:bob@other.test");
    EXPECT_EQ(net.sent[0].contact, "<sip:10.0.0.5:5062>");
    EXPECT_EQ(net.messageSentByHost, "other.test");
}

TEST_F(MessagesTest, FromAccountWhenTheToNamesNone) {
    ASSERT_TRUE(messages.Send(0, "<sip:1001@example.test>", "<sip:bob@other.test>", "hi", kNow));
    EXPECT_EQ(net.sent[0].contact, "<sip:1001@10.0.0.5:5062>");
}

TEST_F(MessagesTest, ToWithoutUserOrHostIsDroppedSilently) {
    // In order: nothing at all, a host without a user, text that is no SIP address, and a user
    // with an empty host.
    for (const char* to : {"", "<sip:example.test>", "nonsense", "<sip:1002@>"}) {
        SCOPED_TRACE(to);
        EXPECT_FALSE(messages.Send(1, "<sip:1001@example.test>", to, "x", kNow));
    }
    // A line break would start a header of its own.
    EXPECT_FALSE(messages.Send(1, "<sip:1001@example.test>\r\nX-Evil: 1", "<sip:1002@example.test>",
                               "x", kNow));
    EXPECT_TRUE(net.sent.empty());
    EXPECT_EQ(messages.PendingCount(), 0u);
    // Well past the time-out: a message refused by Send was not stored, so no 408 may turn up
    // later.
    messages.Check(kNow + 60);
    EXPECT_TRUE(net.delivered.empty());
}

TEST_F(MessagesTest, EachOutcomeIsReportedOnce) {
    // The answer is a function rather than a message because the vector's initializer list copies
    // its elements and a unique_ptr cannot be copied. Lambdas without captures convert to the
    // plain function pointer.
    struct Case {
        const char* name;
        std::unique_ptr<sip_msg> (*answer)();
        bool error;
        Delivered expected;
    };
    const std::vector<Case> cases = {
        {"200", [] { return Status(200, "OK"); }, false, {3, 200, "OK"}},
        {"202 with its own reason", [] { return Status(202, "Accepted|CH 7"); }, false,
         {3, 202, "Accepted|CH 7"}},
        {"200 unreadable", [] { return Answer({}); }, false, {3, 200, "OK"}},
        {"stack error", [] { return Status(503, "Service Unavailable"); }, true,
         {3, 503, "Service Unavailable"}},
        {"stack error unreadable", [] { return Answer({}); }, true, {3, 400, "Bad Request"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new transport and list per case keep the count of one report tied to that case; the
        // accounts are shared, as nothing here changes them.
        fake::FakeTransport local;
        CQZSIPMessages list(local, accounts);
        ASSERT_TRUE(list.Send(3, "<sip:1001@example.test>", "<sip:1002@example.test>", "x", kNow));
        const auto answer = c.answer();
        const uint32_t id = local.nextId - 1;
        // Both calls return 0 when the id belonged to a pending message and -1 when it did not. An
        // answer without a status line is reported as 200 from OnOK and as 400 from OnError.
        EXPECT_EQ(c.error ? list.OnError(id, *answer) : list.OnOK(id, *answer), 0);
        ASSERT_EQ(local.delivered.size(), 1u);
        EXPECT_EQ(local.delivered[0], c.expected);
        // Forgotten: a repeated answer and the time-out find nothing.
        EXPECT_EQ(list.OnOK(id, *answer), -1);
        list.Check(kNow + 60);
        EXPECT_EQ(local.delivered.size(), 1u);
    }
}

TEST_F(MessagesTest, OtherFinalAnswersEndWithTheTimeOut) {
    SendOne();
    // A 404 does not reach the pending list; the message waits 6 s.
    for (int64_t t = kNow; t <= kNow + CQZSIPMessages::kTimeoutSeconds; ++t) messages.Check(t);
    EXPECT_TRUE(net.delivered.empty());
    // The loop went up to and including kNow + 6 without a report, so a message expires when more
    // than six seconds have passed, first seen here at seven.
    messages.Check(kNow + 7);
    ASSERT_EQ(net.delivered.size(), 1u);
    EXPECT_EQ(net.delivered[0], (Delivered{3, 408, "Request Timeout"}));
    messages.Check(kNow + 8);
    EXPECT_EQ(net.delivered.size(), 1u);
    EXPECT_EQ(messages.PendingCount(), 0u);
}

TEST_F(MessagesTest, FailedSendIsReportedByTheTimeOut) {
    // Send still returns true when the transport fails, and the message stays pending; the sender
    // learns of the failure through the 408 for its id 4.
    net.failSends = true;
    ASSERT_TRUE(messages.Send(4, "<sip:1001@example.test>", "<sip:1002@example.test>", "x", kNow));
    EXPECT_EQ(messages.PendingCount(), 1u);
    messages.Check(kNow + 7);
    ASSERT_EQ(net.delivered.size(), 1u);
    EXPECT_EQ(net.delivered[0], (Delivered{4, 408, "Request Timeout"}));
}

TEST_F(MessagesTest, ChallengeIsAnsweredOnceThenReported) {
    SendOne();
    // Kept as copies, so they stay valid whatever the second request does to the list of sent
    // ones.
    const std::string callId = net.sent[0].callId;
    const std::string branch = net.sent[0].branch;
    ASSERT_EQ(messages.OnChallenge(LastId(), *ProxyChallenge("example.test", "41"), kNow + 1), 0);
    ASSERT_EQ(net.sent.size(), 2u);
    const fake::SentRequest& again = net.sent[1];
    EXPECT_EQ(again.proxyAuthUser, "1001");
    // The digest URI is the message's own Request-URI.
    EXPECT_EQ(again.proxyAuthUri, "sip:1002@example.test");
    // Counted from the challenge's 41, not from the number the first request carried.
    EXPECT_EQ(again.cseq, "42");
    EXPECT_EQ(again.callId, callId);
    // The retry is a new transaction, which SIP tells apart by the branch, while the Call-ID stays
    // the same.
    EXPECT_NE(again.branch, branch);
    EXPECT_EQ(again.host, "");
    EXPECT_TRUE(net.delivered.empty());
    // The answer to the first request no longer counts.
    EXPECT_EQ(messages.OnOK(LastId() - 1, *Status(200, "OK")), -1);
    // Refused again: reported with the refusal's code.
    ASSERT_EQ(messages.OnChallenge(LastId(), *Status(401, "Unauthorized"), kNow + 2), 0);
    EXPECT_EQ(net.sent.size(), 2u);
    ASSERT_EQ(net.delivered.size(), 1u);
    EXPECT_EQ(net.delivered[0], (Delivered{3, 401, "Unauthorized"}));
    messages.Check(kNow + 60);
    EXPECT_EQ(net.delivered.size(), 1u);
}

TEST_F(MessagesTest, ChallengeOfAnotherRealmGetsNoCredentials) {
    SendOne();
    // The realm is not the account's domain, so no digest is computed for it and the 407 is
    // reported at once instead of waiting for the time-out.
    ASSERT_EQ(messages.OnChallenge(LastId(), *ProxyChallenge("evil.test", "1"), kNow + 1), 0);
    EXPECT_EQ(net.sent.size(), 1u);
    ASSERT_EQ(net.delivered.size(), 1u);
    EXPECT_EQ(net.delivered[0].code, 407);
}

TEST_F(MessagesTest, AccountRemovedWhileItsMessageIsPending) {
    SendOne();
    // The account is unregistered and then erased by the same handle. The count of 0 makes sure it
    // is gone before the challenge arrives, while the pending message must still be found by its
    // request id.
    ASSERT_TRUE(accounts.UnregisterHandle(account, kNow));
    accounts.Erase(account);
    ASSERT_EQ(accounts.Count(), 0);
    // No credentials left to answer with: the challenge is the outcome.
    ASSERT_EQ(messages.OnChallenge(LastId(), *ProxyChallenge("example.test", "5"), kNow + 1), 0);
    EXPECT_EQ(net.sent.size(), 1u);
    ASSERT_EQ(net.delivered.size(), 1u);
    EXPECT_EQ(net.delivered[0], (Delivered{3, 407, "Proxy Authentication Required"}));
}

} // namespace
} // namespace QZSIPAPI
