// The client accounts on a clock of the test's own: the registration state
// machine, refresh times, granted expires, challenges, keep-alives, the
// host's operations and the choice of an account for a call.
#include "sip/CQZSIPAccounts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account_fake_transport.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"
#include "support/log_capture.h"
#include "support/scoped_settings.h"

namespace QZSIPAPI {
namespace {

using fake::Answer;
using fake::FakeTransport;
using fake::SentRequest;
using RegStatusLine = fake::StatusLine;

// Builds the registrar's challenge to one REGISTER. The sequence number is that of the REGISTER
// being challenged, and the tests expect the answer to carry the next one: "1" is answered with
// "2".
std::unique_ptr<sip_msg> Challenge(const std::string& qop, const std::string& cseq = "1") {
    std::vector<std::pair<uint32_t, std::string>> v = {
        {QZ_IE_SIP_WWW_AUTH_REQ_TYPE, "Digest"},
        {QZ_IE_SIP_WWW_AUTH_REQ_REALM, "example.test"},
        {QZ_IE_SIP_WWW_AUTH_REQ_NONCE, "n0nce"},
        {QZ_IE_SIP_CALLID, "call100"},
        {QZ_IE_SIP_FROM_TAG, "ft1"},
        {QZ_IE_SIP_CSEQ_NUMBER, cseq}};
    // An empty qop leaves the element out altogether, so the message looks like a challenge that
    // offers no qop, not like one with an empty value.
    if (!qop.empty()) v.push_back({QZ_IE_SIP_WWW_AUTH_REQ_QOP, qop});
    return Answer(v);
}

// The tests' clock, in seconds. The calls that depend on time take it as an argument, so a test
// can pass through an hour of refresh time without sleeping.
constexpr int64_t kStart = 1'800'000'000;
// Accounts are added a second before kStart: their first REGISTER is due
// more than the retry interval after "two seconds early", at kStart + 2.
constexpr int64_t kAdded = kStart - 1;

class AccountsTest : public ::testing::Test {
  protected:
    // Returns the account's handle, not its index. The authorization user stays empty so that its
    // default can be tested. The account is stamped kAdded even when a test calls this later, so
    // its REGISTER is already due at a check after kStart + 2.
    uint32_t AddAccount(int32_t expires = 3600, const std::string& proxy = "proxy.test:5070") {
        QZSIPAccountFields f;
        f.display_name = "Alice";
        f.user = "1001";
        f.domain = "example.test";
        f.proxy = proxy;
        f.password = "pw1001";
        f.expires = expires;
        return accounts.Add(f, kAdded);
    }
    // Runs the per-second check from `from` to `to` inclusive.
    void Tick(int64_t from, int64_t to) {
        // One call per second, as the check is meant to be run. Jumping straight to the end would
        // hide a REGISTER sent too early.
        for (int64_t t = from; t <= to; ++t) accounts.Check(t);
    }
    // Registers the first account at `now` with the granted expires.
    void Register(int64_t now, int32_t granted) {
        accounts.Check(now);
        ASSERT_FALSE(net.sent.empty());
        auto ok = Answer({{QZ_IE_SIP_CONTACT, "<sip:1001@10.0.0.5:5062>;expires=" +
                                                   std::to_string(granted)}});
        ASSERT_EQ(accounts.OnOK(net.nextId - 1, *ok, now), 0);
    }

    // Must stay above accounts, which is constructed with a reference to it. Members are destroyed
    // in reverse order, so the transport also outlives the accounts.
    FakeTransport net;
    CQZSIPAccounts accounts{net};
};

TEST_F(AccountsTest, FirstRegisterTwoSecondsAfterAddAndItsHeaders) {
    AddAccount(3600, "");
    // The wait must exceed the retry interval of 10, not just reach it. Counted from kAdded + 2 -
    // 10 = kStart - 9, the check at kStart + 1 sees 10 seconds and sends nothing, while the one at
    // kStart + 2 sees 11 and sends.
    Tick(kStart, kStart + 1);
    EXPECT_TRUE(net.sent.empty());
    accounts.Check(kStart + 2);
    ASSERT_EQ(net.sent.size(), 1u);
    const SentRequest& r = net.sent[0];
    // An empty proxy takes the domain, on port 5060.
    EXPECT_EQ(r.host, "example.test");
    EXPECT_EQ(r.port, 5060);
    EXPECT_EQ(r.uri, "sip:example.test");
    EXPECT_EQ(r.from, "Alice<sip:1001@example.test>");
    // The contact carries the transport's local address, while From and the request URI carry the
    // account's domain. Later tests rely on this address to tell the account's own contact from
    // others in a 2xx.
    EXPECT_EQ(r.contact, "<sip:1001@10.0.0.5:5062>");
    EXPECT_EQ(r.expires, "3600");
    EXPECT_EQ(r.cseq, "1");
    EXPECT_TRUE(r.authUser.empty());
    EXPECT_EQ(accounts.At(0)->state, QZ_REG_SENT);
}

// A grant above 60 seconds is refreshed two seconds early, one of 60 only when it has run out. So
// 61 is refreshed after 59 seconds, sooner than 60, and the two cases beside each other pin that
// boundary.
TEST_F(AccountsTest, RefreshTimesKeepTheCallId) {
    struct Case {
        int32_t granted;
        int64_t refreshAfter;
    };
    for (const Case c : {Case{3600, 3598}, Case{60, 60}, Case{61, 59}, Case{120, 118}}) {
        SCOPED_TRACE(c.granted);
        FakeTransport local;
        CQZSIPAccounts list(local);
        QZSIPAccountFields f;
        f.user = "1001";
        f.domain = "example.test";
        f.expires = c.granted;
        list.Add(f, kAdded);
        list.Check(kStart + 2);
        auto ok = Answer({{QZ_IE_SIP_EXPIRES, std::to_string(c.granted)}});
        // A new FakeTransport numbers its connections from 100, so 100 is the first REGISTER sent
        // here, 101 the second, and so on in the other tests. The answer is matched to its account
        // by this number.
        ASSERT_EQ(list.OnOK(100, *ok, kStart + 2), 0);
        // A status line holds the account's index, 1 for registered or 0 for not, and the expires.
        EXPECT_EQ(local.events.back(), (RegStatusLine{0, 1, c.granted}));
        // Stops one second short of the refresh. For a grant of 61 the checks run from kStart + 3
        // to kStart + 60 and must send nothing; the one at kStart + 61 sends the second REGISTER.
        for (int64_t t = kStart + 3; t < kStart + 2 + c.refreshAfter; ++t) list.Check(t);
        EXPECT_EQ(local.sent.size(), 1u);
        list.Check(kStart + 2 + c.refreshAfter);
        ASSERT_EQ(local.sent.size(), 2u);
        // A refresh continues the same registration: it keeps the Call-ID and raises CSeq, which
        // is how a registrar orders the requests of one client.
        EXPECT_EQ(local.sent[1].callId, local.sent[0].callId);
        EXPECT_EQ(local.sent[1].cseq, "2");
    }
}

// The expires is taken from the contact that matches the account's own address, else from the
// Expires header, else from what was asked for. Contacts of other devices under the same user are
// passed over wherever they stand in the list.
TEST_F(AccountsTest, GrantedExpires) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, std::string>> answer;
        // State 3 is the registered one. In the case that expects 0, the other contact's 300 must
        // not keep this account registered when the Expires header says 0.
        int32_t state, expires;
    };
    const std::vector<Case> cases = {
        {"contact only", {{QZ_IE_SIP_CONTACT, "<sip:1001@10.0.0.5:5062>;expires=120"}}, 3, 120},
        {"expires 0, other contact",
         {{QZ_IE_SIP_EXPIRES, "0"}, {QZ_IE_SIP_CONTACT, "<sip:1001@10.9.9.9>;expires=300"}}, 0, 0},
        // RFC 3261 10.2.4: the contact's own parameter wins.
        {"both", {{QZ_IE_SIP_EXPIRES, "600"}, {QZ_IE_SIP_CONTACT, "<sip:1001@10.0.0.5:5062>;expires=90"}}, 3, 90},
        {"other contacts first",
         {{QZ_IE_SIP_CONTACT, "<sip:1001@10.0.0.6:5062>;expires=30"},
          {QZ_IE_SIP_CONTACT, "<sip:1001@10.0.0.5:5062>;expires=75"}}, 3, 75},
        {"neither: what was asked", {}, 3, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTransport local;
        CQZSIPAccounts list(local);
        QZSIPAccountFields f;
        f.user = "1001";
        f.domain = "example.test";
        // The expires field is not set, so the account asks for the default of 3600, which the
        // last case gets back when the answer names no time.
        list.Add(f, kAdded);
        list.Check(kStart + 2);
        auto ok = Answer(c.answer);
        ASSERT_EQ(list.OnOK(100, *ok, kStart + 3), 0);
        EXPECT_EQ(list.At(0)->state, c.state);
        int32_t status = -1, expires = -1;
        list.RegStatus(0, status, expires);
        EXPECT_EQ(status, c.state == 3 ? 1 : 0);
        // Once the account is not registered the query reports expires 0, whatever was granted
        // before.
        EXPECT_EQ(expires, c.state == 3 ? c.expires : 0);
        EXPECT_EQ(local.events.back(), (RegStatusLine{0, c.state == 3 ? 1 : 0, c.expires}));
    }
}

// Credentials are sent once per attempt. A second challenge without a stale flag means they were
// not accepted, so repeating them would only loop.
TEST_F(AccountsTest, OneChallengeAnsweredASecondOneRefuses) {
    AddAccount(120);
    accounts.Check(kStart + 2);
    ASSERT_EQ(accounts.OnChallenge(100, *Challenge("auth"), kStart + 2), 0);
    ASSERT_EQ(net.sent.size(), 2u);
    const SentRequest& r = net.sent[1];
    EXPECT_EQ(r.authUser, "1001"); // an empty authorization user takes the user
    EXPECT_EQ(r.authRealm, "example.test");
    EXPECT_EQ(r.authNonce, "n0nce");
    EXPECT_EQ(r.authUri, "sip:example.test");
    EXPECT_EQ(r.authQop, "auth");
    EXPECT_EQ(r.password, "pw1001");
    EXPECT_EQ(r.callId, "call100");
    EXPECT_EQ(r.cseq, "2");
    EXPECT_EQ(accounts.At(0)->state, QZ_REG_AUTH_SENT);

    // The return value tells whether the connection belonged to an account, not whether the
    // registration goes on: this refusal still returns 0. The status event carries the 120 seconds
    // asked for, unlike the one after an error, which carries 0.
    ASSERT_EQ(accounts.OnChallenge(101, *Challenge("auth", "2"), kStart + 3), 0);
    EXPECT_EQ(accounts.At(0)->state, QZ_REG_NONE);
    EXPECT_EQ(net.events.back(), (RegStatusLine{0, 0, 120}));
    EXPECT_EQ(net.sent.size(), 2u);
    // A new attempt after the retry interval, not before.
    Tick(kStart + 4, kStart + 13);
    EXPECT_EQ(net.sent.size(), 2u);
    // The refusal at kStart + 3 restarted the wait, so the next REGISTER goes out at kStart + 14,
    // the first second more than 10 later.
    accounts.Check(kStart + 14);
    EXPECT_EQ(net.sent.size(), 3u);
    // The answer to an old connection reaches no account.
    EXPECT_EQ(accounts.OnChallenge(101, *Challenge("auth"), kStart + 14), -1);
}

// A stale flag says that the nonce has expired, not that the password is wrong, so the same
// credentials are worth one more try with the new nonce.
TEST_F(AccountsTest, AStaleNonceIsAnsweredOnceMore) {
    AddAccount(120);
    accounts.Check(kStart + 2);
    accounts.OnChallenge(100, *Challenge("auth"), kStart + 2);
    auto stale = Challenge("auth", "2");
    // Written in capitals because the flag has to be recognised in either case.
    stale->PutIE(QZ_IE_SIP_WWW_AUTH_REQ_STALE, 0, "TRUE");
    ASSERT_EQ(accounts.OnChallenge(101, *stale, kStart + 3), 0);
    ASSERT_EQ(net.sent.size(), 3u);
    EXPECT_EQ(net.sent[2].cseq, "3");
    EXPECT_EQ(accounts.At(0)->state, QZ_REG_AUTH_SENT);
    // The host hears nothing of the extra round, since the attempt is still running.
    EXPECT_TRUE(net.events.empty());
    // A second stale one in a row counts as a refusal.
    ASSERT_EQ(accounts.OnChallenge(102, *stale, kStart + 3), 0);
    EXPECT_EQ(net.sent.size(), 3u);
    EXPECT_EQ(net.events.back(), (RegStatusLine{0, 0, 120}));
}

// The qop offer is a comma-separated list, compared without regard to case and to blanks after the
// comma. From "auth-int, AUTH" the account picks auth and sends it in lower case; with no offer it
// answers without a qop.
TEST_F(AccountsTest, QopTable) {
    struct Case {
        const char* qop;
        bool answered;
        const char* sentQop;
    };
    for (const Case c : {Case{"auth", true, "auth"}, Case{"auth,auth-int", true, "auth"},
                         Case{"auth-int, AUTH", true, "auth"}, Case{"auth-int", false, ""},
                         Case{"", true, ""}}) {
        SCOPED_TRACE(c.qop);
        qztest::LogCapture log;
        FakeTransport local;
        CQZSIPAccounts list(local);
        QZSIPAccountFields f;
        f.user = "1001";
        f.domain = "example.test";
        list.Add(f, kAdded);
        list.Check(kStart + 2);
        list.OnChallenge(100, *Challenge(c.qop), kStart + 2);
        EXPECT_EQ(local.sent.size(), c.answered ? 2u : 1u);
        if (c.answered) {
            EXPECT_EQ(local.sent[1].authQop, c.sentQop);
        }
        EXPECT_EQ(log.Contains("QOP(auth-int) is not supported!"), !c.answered);
        // An offer of auth-int alone is logged and not answered. The state stays QZ_REG_SENT,
        // unlike after a second challenge, which sets QZ_REG_NONE.
        EXPECT_EQ(list.At(0)->state, c.answered ? QZ_REG_AUTH_SENT : QZ_REG_SENT);
    }
}

TEST_F(AccountsTest, ProxyChallengeAndChallengeWithoutDigest) {
    AddAccount();
    accounts.Check(kStart + 2);
    auto proxy = Answer({{QZ_IE_SIP_PROXY_AUTH_REQ_TYPE, "Digest"},
                         {QZ_IE_SIP_PROXY_AUTH_REQ_REALM, "r"},
                         {QZ_IE_SIP_PROXY_AUTH_REQ_NONCE, "n"},
                         {QZ_IE_SIP_CSEQ_NUMBER, "1"}});
    accounts.OnChallenge(100, *proxy, kStart + 2);
    ASSERT_EQ(net.sent.size(), 2u);
    // Credentials go back in the header that belongs to the challenge: a proxy's challenge fills
    // the proxy authorization and leaves the registrar's empty.
    EXPECT_EQ(net.sent[1].proxyAuthUser, "1001");
    EXPECT_TRUE(net.sent[1].authUser.empty());

    const uint32_t second = AddAccount();
    accounts.Check(kStart + 3);
    // The second account's REGISTER is connection 102, after 100 and 101 of the first. A challenge
    // that names no digest is still followed by a new REGISTER, without credentials, and this uses
    // up the one answer: the state becomes QZ_REG_AUTH_SENT.
    accounts.OnChallenge(102, *Answer({{QZ_IE_SIP_CSEQ_NUMBER, "1"}}), kStart + 3);
    ASSERT_EQ(net.sent.size(), 4u);
    EXPECT_TRUE(net.sent[3].authUser.empty());
    EXPECT_TRUE(net.sent[3].proxyAuthUser.empty());
    EXPECT_EQ(accounts.At(accounts.IndexOf(second))->state, QZ_REG_AUTH_SENT);
}

TEST_F(AccountsTest, ForbiddenLeavesTheAccountWaitingErrorsEndTheAttempt) {
    AddAccount();
    accounts.Check(kStart + 2);
    // A 403 reaches no account: the state stays until the retry interval.
    EXPECT_EQ(accounts.At(0)->state, QZ_REG_SENT);
    Tick(kStart + 3, kStart + 12);
    EXPECT_EQ(net.sent.size(), 1u);
    accounts.Check(kStart + 13);
    EXPECT_EQ(net.sent.size(), 2u);

    ASSERT_EQ(accounts.OnError(101, kStart + 14), 0);
    EXPECT_EQ(accounts.At(0)->state, QZ_REG_NONE);
    EXPECT_EQ(net.events.back(), (RegStatusLine{0, 0, 0}));
    // The first error released the connection number, so the same number now matches no account.
    EXPECT_EQ(accounts.OnError(101, kStart + 14), -1);

    // A REGISTER that cannot be sent leaves state 0 and is tried again.
    net.failSends = true;
    // The error at kStart + 14 started a new wait, which makes kStart + 25 the first second a
    // REGISTER is due. The connection number must be 0 after the failed send, or a later answer
    // could be matched to a request that was never sent.
    accounts.Check(kStart + 25);
    EXPECT_EQ(accounts.At(0)->state, QZ_REG_NONE);
    EXPECT_EQ(accounts.At(0)->connection_id, 0u);
}

TEST_F(AccountsTest, KeepAliveIsTwoBlanksEveryTenSecondsToTheProxy) {
    AddAccount();
    // Counted from the time of adding, kStart - 1, ten seconds are full at kStart + 9. No answer
    // is ever fed in here, so keep-alives do not wait for the account to be registered.
    Tick(kStart, kStart + 8);
    EXPECT_TRUE(net.raw.empty());
    accounts.Check(kStart + 9);
    ASSERT_EQ(net.raw.size(), 1u);
    EXPECT_EQ(net.raw[0], "  @proxy.test:5070");
    // A skipped second does not skip the keep-alive.
    accounts.Check(kStart + 20);
    EXPECT_EQ(net.raw.size(), 2u);
}

TEST_F(AccountsTest, UnregisterAllAndDisableInFlight) {
    AddAccount(120);
    AddAccount(120);
    AddAccount(120); // never answered
    accounts.Check(kStart + 2);
    for (uint32_t id : {100u, 101u})
        accounts.OnOK(id, *Answer({{QZ_IE_SIP_EXPIRES, "120"}}), kStart + 2);
    // Counts the accounts it sent an expires-0 REGISTER for, here connections 103 and 104. The
    // third account is still waiting for its first answer and has nothing to undo.
    EXPECT_EQ(accounts.UnregisterAll(kStart + 3), 2);
    ASSERT_EQ(net.sent.size(), 5u);
    EXPECT_EQ(net.sent[3].expires, "0");
    EXPECT_EQ(net.sent[4].expires, "0");
    EXPECT_EQ(net.sent[3].callId, net.sent[0].callId);
    // The answers to the expires-0 REGISTERs end the registrations, silently after.
    accounts.OnOK(103, *Answer({}), kStart + 3);
    EXPECT_EQ(accounts.At(0)->state, QZ_REG_NONE);
    EXPECT_EQ(net.events.back(), (RegStatusLine{0, 0, 0}));
    // Connection 104 is left unanswered on purpose: the second account must stay silent too,
    // although nothing confirmed the end of its registration.
    Tick(kStart + 4, kStart + 100);
    // Only the account never answered tries again; the unregistered stay silent.
    ASSERT_GT(net.sent.size(), 5u);
    for (size_t i = 5; i < net.sent.size(); ++i) EXPECT_EQ(net.sent[i].callId, net.sent[2].callId);

    // Disabled while its REGISTER is in flight: the 2xx is undone at once.
    FakeTransport local;
    CQZSIPAccounts list(local);
    QZSIPAccountFields f;
    f.user = "1002";
    f.domain = "example.test";
    const uint32_t handle = list.Add(f, kAdded);
    list.Check(kStart + 2);
    // The REGISTER cannot be called back, so the account waits for its answer and then sends
    // expires 0. Otherwise the registrar would go on routing calls to a disabled account for the
    // granted hour.
    list.Enable(handle, false, kStart + 2);
    list.OnOK(100, *Answer({{QZ_IE_SIP_EXPIRES, "3600"}}), kStart + 3);
    ASSERT_EQ(local.sent.size(), 2u);
    EXPECT_EQ(local.sent[1].expires, "0");
    EXPECT_EQ(local.events.back(), (RegStatusLine{0, 0, 0}));
    list.OnOK(101, *Answer({{QZ_IE_SIP_EXPIRES, "0"}}), kStart + 3);
    EXPECT_EQ(list.At(0)->state, QZ_REG_NONE);
    // Enabled again: registers on the next check.
    list.Enable(handle, true, kStart + 4);
    // Enabling makes the account due at once: only two seconds have passed since the last answer,
    // far less than the retry interval.
    list.Check(kStart + 5);
    ASSERT_EQ(local.sent.size(), 3u);
    EXPECT_EQ(local.sent[2].expires, "3600");
}

// An index is a position and moves when an account before it is erased, as b goes from 1 to 0
// here. A handle stays with its account, and 0 stands for none, so a handle kept too long finds
// nothing instead of a different account.
TEST_F(AccountsTest, HandlesAreNeverReusedAndBadInputIsNeutral) {
    const uint32_t a = AddAccount();
    const uint32_t b = AddAccount();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(accounts.IndexOf(b), 1);
    EXPECT_EQ(accounts.HandleAt(0), a);
    ASSERT_TRUE(accounts.UnregisterHandle(a, kStart));
    accounts.Erase(a);
    EXPECT_EQ(accounts.IndexOf(a), -1);
    EXPECT_EQ(accounts.IndexOf(b), 0);
    const uint32_t c = AddAccount();
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_FALSE(accounts.UnregisterHandle(a, kStart));
    EXPECT_EQ(accounts.HandleAt(5), 0u);
    EXPECT_EQ(accounts.HandleAt(-1), 0u);
    EXPECT_EQ(accounts.IndexOf(0), -1);
    EXPECT_EQ(accounts.Get(7, 0), "");
    EXPECT_EQ(accounts.Get(0, 6), "");
    EXPECT_EQ(accounts.UnregisterAt(9, kStart), 0);
    // Preset to 5 so that the zeros below prove that both outputs are written for an unknown index
    // too.
    int32_t status = 5, expires = 5;
    accounts.RegStatus(9, status, expires);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(expires, 0);
    // In the order of the type numbers 0 to 5: display name, user, domain, proxy, authorization
    // user and password. The fifth was never set and reads as the user.
    const char* wanted[] = {"Alice", "1001", "example.test", "proxy.test:5070", "1001", "pw1001"};
    for (int32_t type = 0; type < 6; ++type) EXPECT_EQ(accounts.Get(0, type), wanted[type]);
}

// These three texts are copied into header lines, where a line break would start a header of its
// own. A lone CR or LF is refused like the pair, and Add returns 0, the handle that names no
// account.
TEST_F(AccountsTest, LineBreaksInHeaderTextsAreRefused) {
    qztest::LogCapture log;
    for (const char* bad : {"a\r\nVia: x", "a\nb", "a\rb"}) {
        for (int field = 0; field < 3; ++field) {
            QZSIPAccountFields f;
            f.user = "u";
            f.domain = "example.test";
            (field == 0 ? f.display_name : field == 1 ? f.user : f.domain) = bad;
            EXPECT_EQ(accounts.Add(f, kStart), 0u);
        }
    }
    EXPECT_EQ(accounts.Count(), 0);
    EXPECT_GE(log.Count(QZAPI::QZ_LOG_ERROR, "refused"), 9u);
}

TEST_F(AccountsTest, LoadReadsTheNumberedKeysAndSkipsBadAccounts) {
    qztest::ScopedSettings settings;
    settings.Set("qzsrv.sip.reg.client.num", 3)
        .Set("qzsrv.sip.reg1.username", "1001")
        .Set("qzsrv.sip.reg1.domain", "example.test")
        .Set("qzsrv.sip.reg1.password", "pw")
        .Set("qzsrv.sip.reg1.expire", 120)
        .Set("qzsrv.sip.reg1.retry.interval", 0)
        .Set("qzsrv.sip.reg2.username", "evil\r\nX: y")
        .Set("qzsrv.sip.reg2.domain", "example.test")
        .Set("qzsrv.sip.reg3.username", "1003")
        .Set("qzsrv.sip.reg3.proxy", "10.1.1.1:5080")
        .Set("qzsrv.sip.reg3.authorization", "auth3")
        .Set("qzsrv.sip.reg3.register", 0)
        .Set("qzsrv.sip.reg3.max.calls", 4);
    // The keys count from 1 while indexes count from 0. The skipped second account leaves no gap,
    // so reg3 becomes index 1.
    accounts.Load(kAdded);
    ASSERT_EQ(accounts.Count(), 2);
    const qz_sip_user_reg_profile& one = *accounts.At(0);
    // Domain and proxy stand in for each other when one is missing, with the port if there is one.
    // A retry interval of 0 is replaced by 10.
    EXPECT_EQ(one.proxy, "example.test");
    EXPECT_EQ(one.auth_user, "1001");
    EXPECT_EQ(one.configured_expires, 120);
    EXPECT_EQ(one.retry_interval, 10);
    const qz_sip_user_reg_profile& three = *accounts.At(1);
    EXPECT_EQ(three.domain, "10.1.1.1:5080");
    EXPECT_EQ(three.auth_user, "auth3");
    EXPECT_EQ(three.max_calls, 4);
    // Long enough for several retries of the unanswered first account. The third would show up
    // with its own proxy as the host.
    Tick(kStart, kStart + 40);
    ASSERT_FALSE(net.sent.empty());
    for (const SentRequest& r : net.sent)
        EXPECT_EQ(r.host, "example.test") << "the account whose register flag is 0 never registers";
}

TEST_F(AccountsTest, FindAccountPrefersTheExactDomainHost) {
    const auto add = [&](const char* user, const char* domain) {
        QZSIPAccountFields f;
        f.user = user;
        f.domain = domain;
        accounts.Add(f, kStart);
    };
    // Added first so that order alone would choose it: its domain contains example.com, and a
    // plain text search would return it for the calls meant for alice.
    add("evil", "sip.example.com.evil");
    add("alice", "example.com");
    add("bob", "example.com:5070");
    add("carol", "other.test");
    struct Case {
        const char* host;
        const char* user;
        const char* found;
    };
    // Accounts whose domain host equals the given one come first, with port and case ignored;
    // among them the user decides, else the first one added. With no equal host a part of the
    // domain is enough, as sip.example finds evil. The user does not override the host: other.test
    // with alice still gives carol.
    for (const Case c : {Case{"example.com", "", "alice"}, Case{"example.com", "BOB", "bob"},
                         Case{"EXAMPLE.com", "nobody", "alice"}, Case{"sip.example", "", "evil"},
                         Case{"other.test", "alice", "carol"}, Case{"nowhere.test", "", nullptr}}) {
        SCOPED_TRACE(std::string(c.host) + "/" + c.user);
        const qz_sip_user_reg_profile* p = accounts.Find(c.host, c.user);
        if (c.found == nullptr) {
            EXPECT_EQ(p, nullptr);
        } else {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->user, c.found);
        }
    }
}

} // namespace
} // namespace QZSIPAPI
