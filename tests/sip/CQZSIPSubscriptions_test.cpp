// The accounts' subscriptions on a clock of the test's own: what the
// configuration makes of them, the SUBSCRIBE for each address form and
// accept kind, when it goes out and is refreshed, the granted expires, the
// one answer to a challenge of the account's own realm, and the
// "SubscribeStatus" reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account_fake_transport.h"
#include "sip/CQZSIPAccounts.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"
#include "support/scoped_settings.h"

namespace QZSIPAPI {
namespace {

using fake::Answer;
using fake::SentRequest;
using fake::StatusLine;

// Base second of these tests; each step is given as an offset from it, such as kStart + 2 for the
// registration.
constexpr int64_t kStart = 1'800'000'000;

// Subscriptions depend on a registered account, so a test loads the settings, registers at kStart
// + 2, and then drives CheckSubscriptions itself second by second. The answers are fed in by
// request id.
class SubscriptionsTest : public ::testing::Test {
  protected:
    // Account 1 (Alice, 1001@example.test via proxy.test:5070) with one
    // subscription per address, loaded at kStart.
    void Load(const std::string& addresses, int32_t expires = 600, int32_t accept = 0,
              int32_t flag = 1) {
        LoadInto(accounts, addresses, expires, accept, flag);
    }
    // Takes the list as an argument so that a test can load the same account into one of its own.
    // The settings are written before Load, which reads them; "reg1" becomes the entry At(0).
    void LoadInto(CQZSIPAccounts& list, const std::string& addresses, int32_t expires = 600,
                  int32_t accept = 0, int32_t flag = 1) {
        settings.Set("qzsrv.sip.reg.client.num", 1)
            .Set("qzsrv.sip.reg1.displayname", "Alice")
            .Set("qzsrv.sip.reg1.username", "1001")
            .Set("qzsrv.sip.reg1.domain", "example.test")
            .Set("qzsrv.sip.reg1.proxy", "proxy.test:5070")
            .Set("qzsrv.sip.reg1.password", "pw1001")
            .Set("qzsrv.sip.reg1.subscribe", flag)
            .Set("qzsrv.sip.reg1.subscribe.addr", addresses)
            .Set("qzsrv.sip.reg1.subscribe.expire", expires)
            .Set("qzsrv.sip.reg1.subscribe.accept", accept);
        list.Load(kStart - 1); // the first REGISTER is due at kStart + 2
    }
    // Registers the account at `now`: REGISTER and its 200.
    void Register(int64_t now) { RegisterIn(accounts, net, now); }
    // Static and given both objects, so that it serves the fixture's pair as well as a test's
    // local pair. It needs a time at which the REGISTER is due, since it answers the last request
    // sent.
    static void RegisterIn(CQZSIPAccounts& list, fake::FakeTransport& transport, int64_t now) {
        list.Check(now);
        ASSERT_EQ(transport.sent.back().method, "REGISTER");
        ASSERT_EQ(list.OnOK(transport.nextId - 1, *Answer({{QZ_IE_SIP_EXPIRES, "3600"}}), now), 0);
        ASSERT_EQ(list.At(0)->state, QZ_REG_DONE);
    }
    // Returns copies, so a result taken earlier keeps its size and contents when more requests go
    // out.
    std::vector<SentRequest> Subscribes() const {
        std::vector<SentRequest> out;
        for (const SentRequest& r : net.sent)
            if (r.method == "SUBSCRIBE") out.push_back(r);
        return out;
    }
    // Looks the record up anew on each call, so it is still right after the accounts have been
    // cleared and loaded again.
    const qz_sip_subscription& Sub(size_t i = 0) const { return accounts.At(0)->subscriptions[i]; }
    // Counts requests of any kind: use it directly after the SUBSCRIBE it is meant to name.
    uint32_t LastId() const { return net.nextId - 1; }

    // The transport comes before the accounts, which keep working on it and so must be destroyed
    // earlier.
    qztest::ScopedSettings settings;
    fake::FakeTransport net;
    CQZSIPAccounts accounts{net};
};

TEST_F(SubscriptionsTest, ConfigurationGivesOneRecordPerAddress) {
    // Of the four parts between semicolons, the empty one and the one with a line break are
    // dropped, which leaves two records. Expires and accept are shared by both.
    Load("1002@example.test;;sip:1003@example.test;bad\r\nX: y", 300, 1);
    const qz_sip_user_reg_profile* p = accounts.At(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->subscribe_flag, 1);
    ASSERT_EQ(p->subscriptions.size(), 2u);
    EXPECT_EQ(Sub(0).address, "1002@example.test");
    EXPECT_EQ(Sub(1).address, "sip:1003@example.test");
    EXPECT_EQ(Sub(0).expires, 300);
    EXPECT_EQ(Sub(0).accept, 1);
    EXPECT_EQ(Sub(0).state, QZ_SUB_NONE);
}

TEST_F(SubscriptionsTest, WithoutTheFlagTheAddressesAreNotRead) {
    // The address is set, but flag 0 keeps it from becoming a record.
    Load("1002@example.test", 600, 0, 0);
    EXPECT_TRUE(accounts.At(0)->subscriptions.empty());
}

TEST_F(SubscriptionsTest, AddressFormsGiveToAndRequestUri) {
    struct Case {
        const char* address;
        const char* to;
        const char* uri;
    };
    // A bare address gets the scheme and the angle brackets; one with a scheme gets the brackets.
    // A form with a display name is used as the To unchanged, even when its closing bracket is
    // missing, and the Request-URI is then read to the end of the text.
    const std::vector<Case> cases = {
        {"1002@example.test", "<sip:1002@example.test>", "sip:1002@example.test"},
        {"sip:1002@127.0.0.1:5070", "<sip:1002@127.0.0.1:5070>", "sip:1002@127.0.0.1:5070"},
        {"\"Bob\" <sip:bob@h.test>", "\"Bob\" <sip:bob@h.test>", "sip:bob@h.test"},
        {"Bob <sip:bob@h.test", "Bob <sip:bob@h.test", "sip:bob@h.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // A transport and a list of its own for each address, so no earlier request or record is
        // in the way.
        fake::FakeTransport local;
        CQZSIPAccounts list(local);
        LoadInto(list, c.address);
        RegisterIn(list, local, kStart + 2);
        list.CheckSubscriptions(kStart + 2);
        // Drops the REGISTER, which was sent first, and leaves the SUBSCRIBE as the one request to
        // look at.
        local.sent.erase(local.sent.begin());
        ASSERT_EQ(local.sent.size(), 1u);
        EXPECT_EQ(local.sent[0].to, c.to);
        EXPECT_EQ(local.sent[0].uri, c.uri);
        EXPECT_EQ(local.sent[0].from, "Alice<sip:1001@example.test>");
        // No destination: toward the Request-URI.
        EXPECT_EQ(local.sent[0].host, "");
    }
}

TEST_F(SubscriptionsTest, FirstSubscribeFollowsTheRegistration) {
    Load("1002@example.test");
    // Both checks run for two seconds, as they would in the server. The REGISTER is not due yet,
    // so no subscription may start.
    for (int64_t t = kStart; t < kStart + 2; ++t) {
        accounts.Check(t);
        accounts.CheckSubscriptions(t);
    }
    EXPECT_TRUE(Subscribes().empty()) << "not before the account is registered";
    // This REGISTER uses CSeq 1 of the account, which is why the SUBSCRIBE below carries 2.
    Register(kStart + 2);
    // The same second as the registration: no further delay lies between the two.
    accounts.CheckSubscriptions(kStart + 2);
    const auto subs = Subscribes();
    ASSERT_EQ(subs.size(), 1u);
    const SentRequest& s = subs[0];
    EXPECT_EQ(s.event, "presence");
    EXPECT_EQ(s.accept, "application/pidf+xml");
    EXPECT_EQ(s.expires, "600");
    EXPECT_EQ(s.contact, "<sip:1001@10.0.0.5:5062>");
    // The account's CSeq counter is shared with its REGISTERs.
    EXPECT_EQ(s.cseq, "2");
    EXPECT_EQ(Sub().state, QZ_SUB_SENT);
}

TEST_F(SubscriptionsTest, DialogStateHasItsOwnEventPackage) {
    // Accept 1 selects the dialog package, where the default 0 gives presence; the event name and
    // the Accept header have to change together.
    Load("1002@example.test", 600, 1);
    Register(kStart + 2);
    accounts.CheckSubscriptions(kStart + 2);
    ASSERT_EQ(Subscribes().size(), 1u);
    EXPECT_EQ(Subscribes()[0].event, "dialog");
    EXPECT_EQ(Subscribes()[0].accept, "application/dialog-info+xml");
}

TEST_F(SubscriptionsTest, ExpiresZeroNeverSubscribes) {
    // A configured expires of 0 switches the subscription off although the account is registered
    // and the address valid; 98 seconds of checks send nothing.
    Load("1002@example.test", 0);
    Register(kStart + 2);
    for (int64_t t = kStart + 2; t < kStart + 100; ++t) accounts.CheckSubscriptions(t);
    EXPECT_TRUE(Subscribes().empty());
}

TEST_F(SubscriptionsTest, GrantedExpiresAndRefresh) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, std::string>> answer;
        int32_t granted;
        int64_t refreshAfter;
    };
    // The refresh goes out two seconds early for 600 and 120, but after the full time for 60. With
    // 120 granted at kStart + 3, it is sent at kStart + 121.
    const std::vector<Case> cases = {
        {"no Expires: the configured value", {}, 600, 598},
        {"Expires 120", {{QZ_IE_SIP_EXPIRES, "120"}}, 120, 118},
        {"Expires 60", {{QZ_IE_SIP_EXPIRES, "60"}}, 60, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, because accounts refers to this very object; the request ids and the
        // recorded requests start afresh.
        net = fake::FakeTransport();
        accounts.Clear();
        Load("1002@example.test");
        Register(kStart + 2);
        accounts.CheckSubscriptions(kStart + 2);
        ASSERT_EQ(accounts.OnSubscribeOK(LastId(), *Answer(c.answer), kStart + 3), 0);
        EXPECT_EQ(Sub().state, QZ_SUB_DONE);
        ASSERT_FALSE(net.subscribeEvents.empty());
        // The second value is 1 for subscribed, and the third is the time granted, which need not
        // be the 600 asked for.
        EXPECT_EQ(net.subscribeEvents.back(), (StatusLine{0, 1, c.granted}));
        // Stops one second short of the refresh, so the single SUBSCRIBE after the loop and the
        // second one after the next check pin the exact moment.
        for (int64_t t = kStart + 3; t < kStart + 3 + c.refreshAfter; ++t)
            accounts.CheckSubscriptions(t);
        ASSERT_EQ(Subscribes().size(), 1u);
        accounts.CheckSubscriptions(kStart + 3 + c.refreshAfter);
        const auto subs = Subscribes();
        ASSERT_EQ(subs.size(), 2u);
        // One Call-ID for every SUBSCRIBE of the subscription.
        EXPECT_EQ(subs[1].callId, subs[0].callId);
        EXPECT_EQ(std::stoi(subs[1].cseq), std::stoi(subs[0].cseq) + 1);
    }
}

TEST_F(SubscriptionsTest, ExpiresZeroInTheAnswerEndsTheSubscription) {
    Load("1002@example.test");
    Register(kStart + 2);
    accounts.CheckSubscriptions(kStart + 2);
    // A successful answer that grants 0 seconds means no subscription, so it is reported as not
    // subscribed.
    ASSERT_EQ(accounts.OnSubscribeOK(LastId(), *Answer({{QZ_IE_SIP_EXPIRES, "0"}}), kStart + 3), 0);
    EXPECT_EQ(Sub().state, QZ_SUB_NONE);
    EXPECT_EQ(net.subscribeEvents.back(), (StatusLine{0, 0, 0}));
}

// A digest challenge in the WWW-Authenticate form, with the Call-ID that the answering SUBSCRIBE
// must take over. The retry's CSeq is one above the number given here.
std::unique_ptr<sip_msg> Challenge(const std::string& realm, const std::string& cseq) {
    return Answer({{QZ_IE_SIP_WWW_AUTH_REQ_TYPE, "Digest"},
                   {QZ_IE_SIP_WWW_AUTH_REQ_REALM, realm},
                   {QZ_IE_SIP_WWW_AUTH_REQ_NONCE, "n0nce"},
                   {QZ_IE_SIP_WWW_AUTH_REQ_QOP, "auth"},
                   {QZ_IE_SIP_CALLID, "sub-call"},
                   {QZ_IE_SIP_FROM_TAG, "ft9"},
                   {QZ_IE_SIP_CSEQ_NUMBER, cseq}});
}

TEST_F(SubscriptionsTest, ChallengeIsAnsweredOnceThenRetriedAfterFiveSeconds) {
    Load("1002@example.test");
    Register(kStart + 2);
    accounts.CheckSubscriptions(kStart + 2);
    // The realm arrives in quotes here and must still match the account's domain.
    ASSERT_EQ(accounts.OnSubscribeChallenge(LastId(), *Challenge("\"example.test\"", "7"),
                                            kStart + 2),
              0);
    auto subs = Subscribes();
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[1].authUser, "1001");
    EXPECT_EQ(subs[1].authUri, "sip:example.test");
    EXPECT_EQ(subs[1].authQop, "auth");
    EXPECT_EQ(subs[1].callId, "sub-call");
    EXPECT_EQ(subs[1].cseq, "8");
    // The account's counter is moved to the 8 just sent, so its next request goes on from there.
    EXPECT_EQ(accounts.At(0)->cseq, 8);
    EXPECT_EQ(Sub().state, QZ_SUB_AUTH_SENT);
    // Refused: not subscribed, reported with the asked expires.
    ASSERT_EQ(accounts.OnSubscribeChallenge(LastId(), *Challenge("example.test", "8"), kStart + 3),
              0);
    EXPECT_EQ(Sub().state, QZ_SUB_NONE);
    EXPECT_EQ(net.subscribeEvents.back(), (StatusLine{0, 0, 600}));
    // The five seconds run from the refusal at kStart + 3, not from the last SUBSCRIBE at kStart +
    // 2: nothing goes out up to kStart + 7, and the next one leaves at kStart + 8.
    for (int64_t t = kStart + 3; t < kStart + 8; ++t) accounts.CheckSubscriptions(t);
    EXPECT_EQ(Subscribes().size(), 2u);
    accounts.CheckSubscriptions(kStart + 8);
    EXPECT_EQ(Subscribes().size(), 3u);
}

TEST_F(SubscriptionsTest, ChallengeOfAnotherRealmGetsNoCredentials) {
    // The realm in the challenge equals the host of the subscribed address but not the domain of
    // the account. The account's password belongs to its own domain, so no answer is sent.
    Load("1002@elsewhere.test");
    Register(kStart + 2);
    accounts.CheckSubscriptions(kStart + 2);
    ASSERT_EQ(accounts.OnSubscribeChallenge(LastId(), *Challenge("elsewhere.test", "3"),
                                            kStart + 2),
              0);
    EXPECT_EQ(Subscribes().size(), 1u);
    EXPECT_EQ(Sub().state, QZ_SUB_NONE);
    EXPECT_EQ(net.subscribeEvents.back(), (StatusLine{0, 0, 600}));
}

TEST_F(SubscriptionsTest, OtherAnswersLeaveTheStateAndRetryFollows) {
    Load("1002@example.test");
    Register(kStart + 2);
    accounts.CheckSubscriptions(kStart + 2);
    // A 404 does not reach the subscription; the next SUBSCRIBE goes 5 s
    // after the last one.
    for (int64_t t = kStart + 3; t < kStart + 7; ++t) accounts.CheckSubscriptions(t);
    EXPECT_EQ(Subscribes().size(), 1u);
    // Five seconds after the SUBSCRIBE at kStart + 2. With no answer handled, the wait is counted
    // from the sending.
    accounts.CheckSubscriptions(kStart + 7);
    EXPECT_EQ(Subscribes().size(), 2u);
    EXPECT_TRUE(net.subscribeEvents.empty());
    // Answers to a REGISTER are not a subscription's.
    EXPECT_EQ(accounts.OnSubscribeOK(0, *Answer({}), kStart + 7), -1);
}

TEST_F(SubscriptionsTest, NotifyNamesItsAccountByToUserAndHost) {
    Load("1002@example.test");
    // The host is compared without regard to case, and user and host must both match. The result
    // is a position in the list, where 0 is the first account and -1 means none.
    EXPECT_EQ(accounts.IndexOfIdentity("EXAMPLE.test", "1001"), 0);
    EXPECT_EQ(accounts.IndexOfIdentity("example.test", "1002"), -1);
    EXPECT_EQ(accounts.IndexOfIdentity("other.test", "1001"), -1);
}

} // namespace
} // namespace QZSIPAPI
