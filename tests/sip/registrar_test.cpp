// The built-in registrar on a running engine: a far end on a plain UDP
// socket registers users of proxy sites. Checked: challenges (407, 401,
// none) with their qop and opaque, the digest answer over the whole
// password, nonces that are stale, forged or for another realm, the
// expiry granted and shown, unregistration with Expires 0 and with "*",
// several contacts, users of another site and credentials of another user,
// the source mapping and NAT type, and the expiry of a user that does not
// answer its probe. Not checked here: real peers (tests/interop).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "registrar_engine.h"
#include "sip/CQZSIPProxySite.h"
#include "sip/CQZSIPServer.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;

// The expected contacts are built with it, because Register puts this port into the contact when
// the test gives none.
std::string Port(const RegistrarEngine& engine) { return std::to_string(engine.sip.Port()); }

// A REGISTER answered with a challenge: the challenge.
std::optional<SipReply> Challenged(RegistrarEngine& engine, const std::string& user,
                                   const std::string& domain = "example.test") {
    // A failed send and a server that stays silent both end as nullopt, so callers assert on the
    // result before reading it.
    if (!engine.Send(engine.Register(user, domain))) return std::nullopt;
    return engine.NextResponse();
}

TEST(Registrar, ChallengeAndAnswerRegisterTheUser) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "2000", "pw2000");
    const auto challenge = Challenged(engine, "2000");
    ASSERT_TRUE(challenge);
    ASSERT_EQ(challenge->Status(), 407) << challenge->text;
    const auto c = ReadChallenge(*challenge);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->realm, "example.test");
    EXPECT_EQ(c->algorithm, "MD5");
    EXPECT_TRUE(c->qop.empty()) << "no qop without the site's switch";
    EXPECT_TRUE(c->opaque.empty()) << "no opaque without the site's switch";

    // The uri has to be the Request-URI that Register writes for the domain, since the digest is
    // calculated over it.
    const std::string answer = RegistrarEngine::Answer(*challenge, "2000", "pw2000",
                                                       "sip:example.test");
    ASSERT_TRUE(engine.Send(engine.Register("2000", "example.test", "3600", "", answer)));
    const auto ok = engine.NextResponse();
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->Status(), 200) << ok->text;
    EXPECT_EQ(ok->Header("Expires"), "3600");
    // The binding is shown as the contact that was sent, with the granted seconds added as a
    // parameter.
    EXPECT_EQ(ok->Header("Contact"), "<sip:2000@127.0.0.1:" + Port(engine) + ">;expires=3600");

    const auto report = engine.reports.Next();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->user, "2000");
    EXPECT_EQ(report->expires, 3600);
    EXPECT_EQ(report->contact, "<sip:2000@127.0.0.1:" + Port(engine) + ">");
    // Empty because this engine runs without the map.reg.source setting;
    // MappedSourceAndAnnouncedNATType switches it on.
    EXPECT_TRUE(report->mappedContact.empty());
    EXPECT_EQ(report->userAgent, "registrar-test");
    // The User-Agent registrar-test announces no NAT type, which is reported as -1.
    EXPECT_EQ(report->natType, -1);
    EXPECT_EQ(report->sourceAddress, "127.0.0.1");
    EXPECT_EQ(report->sourcePort, engine.sip.Port());
    EXPECT_NE(report->from.find("sip:2000@example.test"), std::string::npos);
    const ProxyUserInfo info = engine.Site(0)->GetUserInfo("2000");
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.contact, report->contact);
}

TEST(Registrar, ChallengeTypesFollowTheHostsSetting) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "www", "pw");
    engine.AddUser(0, "open", "pw");
    engine.Server()->ProxySetUserAuthType(0, "www", QZ_PROXY_AUTH_401);
    engine.Server()->ProxySetUserAuthType(0, "open", QZ_PROXY_AUTH_NONE);

    const auto unknown = Challenged(engine, "nobody");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->Status(), 407) << "an unknown user is challenged like any other";

    const auto www = engine.RegisterWithPassword("www", "example.test", "pw");
    ASSERT_TRUE(www);
    EXPECT_EQ(www->Status(), 200);
    // Takes the report of www out of the queue. Left there, it would be returned by the wait
    // further down that expects no report for open.
    ASSERT_TRUE(engine.reports.Next());

    // Asks for 60 seconds without credentials. The 200 names 3600 all the same, so the figure is
    // not taken from the request.
    ASSERT_TRUE(engine.Send(engine.Register("open", "example.test", "60")));
    const auto open = engine.NextResponse();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->Status(), 200);
    EXPECT_EQ(open->Header("Expires"), "3600") << "the longest registration";
    EXPECT_FALSE(engine.reports.Next(500)) << "nothing is recorded for an unchallenged user";
    EXPECT_TRUE(engine.Site(0)->GetUserInfo("open").contact.empty());
}

TEST(Registrar, QopAndOpaqueSwitchesAskForThemAndAnswersMustCarryThem) {
    RegistrarEngine engine({{"qzsrv.sip.proxy.site1.register.qop", "1"},
                            {"qzsrv.sip.proxy.site1.register.opaque", "1"}});
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "2000", "pw2000");
    const auto challenge = Challenged(engine, "2000");
    ASSERT_TRUE(challenge);
    const auto c = ReadChallenge(*challenge);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->qop, "auth");
    EXPECT_EQ(c->opaque.size(), 32u);

    // Without the qop the site asks for, the answer is refused.
    std::string answer = RegistrarEngine::Answer(*challenge, "2000", "pw2000", "sip:example.test");
    // The edited copy leads Answer to see no qop, so it leaves out qop, cnonce and nc and
    // calculates the digest without them. The nonce and opaque remain the server's own.
    SipReply withoutQop = *challenge;
    const size_t qop = withoutQop.text.find("qop=\"auth\", ");
    ASSERT_NE(qop, std::string::npos) << withoutQop.text;
    // The 12 characters are qop="auth" with its comma and the space after it, so the rest of the
    // header stays well formed.
    withoutQop.text.erase(qop, 12);
    ASSERT_TRUE(engine.Send(engine.Register(
        "2000", "example.test", "3600", "",
        RegistrarEngine::Answer(withoutQop, "2000", "pw2000", "sip:example.test"))));
    const auto refused = engine.NextResponse();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Status(), 407);

    // This answers the first challenge, not the one in the refusal: a refused attempt does not use
    // up the nonce. The clock runs here, so both answers have to arrive within the nonce's five
    // seconds.
    ASSERT_TRUE(engine.Send(engine.Register("2000", "example.test", "3600", "", answer)));
    const auto ok = engine.NextResponse();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->Status(), 200) << ok->text;
}

TEST(Registrar, WrongPasswordsGetANewChallengeAndTheWholePasswordCounts) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    // Fifty characters, so that a password cut short on either side shows: if only the first 39
    // counted, the second case would get a 200.
    const std::string longPassword(50, 'p');
    engine.AddUser(0, "2000", longPassword);
    struct Case {
        const char* name;
        std::string password;
        int status;
    };
    const Case cases[] = {
        {"wrong", "nope", 407},
        {"first 39 characters", longPassword.substr(0, 39), 407},
        {"empty", "", 407},
        {"whole", longPassword, 200},
    };
    for (const Case& c : cases) {
        // The status compared is that of the answered REGISTER. A 407 here is the refusal of the
        // digest, not the challenge every attempt begins with.
        const auto reply = engine.RegisterWithPassword("2000", "example.test", c.password);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->Status(), c.status) << c.name;
    }
    // The three refused attempts must leave no report; the one counted belongs to the whole
    // password.
    EXPECT_EQ(engine.reports.Count(), 1u);
}

TEST(Registrar, NoncesLiveFiveSecondsAndOnlyOurOwnForTheRealmCount) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "2000", "pw");
    // With a running clock a second could pass between challenge and answer, and the case of
    // exactly 5 seconds would at times be 6.
    engine.FreezeClock();
    struct Case {
        const char* name;
        int64_t age;
        std::string nonce; // empty: the challenge's own
        int status;
    };
    // The first two cases stand on both sides of the limit: made at second T, a nonce is still
    // taken at T+5 and no longer at T+6. With -2 the answer comes at T-2, before the nonce
    // existed.
    const Case cases[] = {
        {"6 seconds old", 6, "", 407},
        {"5 seconds old", 5, "", 200},
        {"from before it was made", -2, "", 407},
        {"forged", 0, std::string(56, 'A'), 407},
        {"other form", 0, "31323334353637383930", 407},
    };
    for (const Case& c : cases) {
        auto challenge = Challenged(engine, "2000");
        ASSERT_TRUE(challenge) << c.name;
        if (!c.nonce.empty()) {
            const auto parsed = ReadChallenge(*challenge);
            ASSERT_TRUE(parsed);
            // The nonce is changed in the challenge, so Answer calculates a digest that fits the
            // replaced value and the right password. Only the nonce itself can then be the reason
            // for the 407.
            challenge->text.replace(challenge->text.find(parsed->nonce), parsed->nonce.size(),
                                    c.nonce);
        }
        // Moved after the challenge was made, so the nonce ages by exactly this much.
        engine.ShiftClock(c.age);
        ASSERT_TRUE(engine.Send(engine.Register(
            "2000", "example.test", "3600", "",
            RegistrarEngine::Answer(*challenge, "2000", "pw", "sip:example.test"))));
        const auto reply = engine.NextResponse();
        // Taken back before the checks, so the next case starts from the frozen second again and
        // ages do not add up.
        engine.ShiftClock(-c.age);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->Status(), c.status) << c.name;
        if (c.status == 407) {
            EXPECT_TRUE(ReadChallenge(*reply)) << c.name << ": a new challenge";
        }
    }
}

TEST(Registrar, ANonceOfOneRealmDoesNotServeAnother) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "2000", "pw");
    const auto challenge = Challenged(engine, "2000", "127.0.0.1");
    ASSERT_TRUE(challenge);
    SipReply moved = *challenge;
    const size_t realm = moved.text.find("realm=\"127.0.0.1\"");
    ASSERT_NE(realm, std::string::npos);
    moved.text.replace(realm, 17, "realm=\"example.test\"");
    ASSERT_TRUE(engine.Send(engine.Register(
        "2000", "example.test", "3600", "",
        RegistrarEngine::Answer(moved, "2000", "pw", "sip:example.test"))));
    const auto reply = engine.NextResponse();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 407);
}

TEST(Registrar, TheGrantedExpiryIsCappedAndShownInBothPlaces) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "2000", "pw");
    // The time is asked for twice, here and in the Expires header, both above the 3600 granted, so
    // neither place can get round the cap.
    const std::string contact = "<sip:2000@127.0.0.1:" + Port(engine) + ">;expires=7200";
    const auto ok = engine.RegisterWithPassword("2000", "example.test", "pw", "7200", contact);
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->Status(), 200);
    EXPECT_EQ(ok->Header("Expires"), "3600");
    EXPECT_EQ(ok->Header("Contact"), "<sip:2000@127.0.0.1:" + Port(engine) + ">;expires=3600");
    const auto report = engine.reports.Next();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->expires, 3600);
    // The expires parameter is not part of the contact that is reported.
    EXPECT_EQ(report->contact, "<sip:2000@127.0.0.1:" + Port(engine) + ">");
}

TEST(Registrar, UnregisterWithExpiresZeroAndWithStar) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "2000", "pw");
    struct Case {
        const char* name;
        std::string expires;
        std::string contact;
        int status;
        bool removed;
    };
    // The second case shows that expires=0 on the contact outweighs the 3600 of the header. The
    // last shows that a star is taken only together with Expires 0.
    const Case cases[] = {
        {"Expires 0", "0", "", 200, true},
        {"expires=0 on the contact", "3600",
         "<sip:2000@127.0.0.1:" + Port(engine) + ">;expires=0", 200, true},
        {"star", "0", "*", 200, true},
        {"star asking for time", "3600", "*", 400, false},
    };
    for (const Case& c : cases) {
        // Each case needs a binding of its own to remove, because the case before it may have
        // taken the last one away.
        const auto registered = engine.RegisterWithPassword("2000", "example.test", "pw");
        ASSERT_TRUE(registered && registered->Status() == 200) << c.name;
        // Takes the report of the registration, so the next one read can only come from the
        // request under test.
        ASSERT_TRUE(engine.reports.Next()) << c.name;
        const auto reply =
            engine.RegisterWithPassword("2000", "example.test", "pw", c.expires, c.contact);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->Status(), c.status) << c.name;
        if (c.status == 200) {
            // No binding is left, so the 200 has no contact to show.
            EXPECT_TRUE(reply->Header("Contact").empty()) << c.name;
        }
        // A removal may take up to 3 seconds to be reported. For the refused star 300 ms without a
        // report are enough, which keeps the test short.
        const auto report = engine.reports.Next(c.removed ? 3000 : 300);
        EXPECT_EQ(report.has_value(), c.removed) << c.name;
        if (report) {
            EXPECT_EQ(report->expires, 0) << c.name;
            EXPECT_TRUE(report->contact.empty()) << c.name;
        }
        // After the 400 the earlier binding must still be there, so the contact is empty only
        // where the case removes it.
        EXPECT_EQ(engine.Site(0)->GetUserInfo("2000").contact.empty(), c.removed) << c.name;
    }
}

TEST(Registrar, SeveralContactsBindTheFirstAndTheLastDeviceWins) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "2000", "pw");
    const std::string a = "<sip:2000@127.0.0.1:5071>";
    const std::string b = "<sip:2000@127.0.0.1:5072>";
    const std::string c = "<sip:2000@127.0.0.1:5073>";
    // Both contacts travel in one header, separated by a comma. Only the first is bound and shown
    // in the 200.
    const auto both = engine.RegisterWithPassword("2000", "example.test", "pw", "600", a + ", " + b);
    ASSERT_TRUE(both);
    ASSERT_EQ(both->Status(), 200);
    EXPECT_EQ(both->Header("Contact"), a + ";expires=600");
    EXPECT_EQ(engine.Site(0)->GetUserInfo("2000").contact, a);

    // A user has one binding: registering c replaces a instead of joining it.
    const auto other = engine.RegisterWithPassword("2000", "example.test", "pw", "600", c);
    ASSERT_TRUE(other && other->Status() == 200);
    EXPECT_EQ(engine.Site(0)->GetUserInfo("2000").contact, c);

    // The first device leaves: the binding of the other stays.
    const auto left = engine.RegisterWithPassword("2000", "example.test", "pw", "0", a);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->Status(), 200);
    EXPECT_EQ(engine.Site(0)->GetUserInfo("2000").contact, c);

    // A REGISTER without Contact asks for the binding and changes nothing.
    const auto query = engine.RegisterWithPassword("2000", "example.test", "pw", "600", "-");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->Status(), 200);
    // Only the text up to expires= is compared, because the seconds left may already have dropped
    // below the 600 granted.
    EXPECT_EQ(query->Header("Contact").rfind(c + ";expires=", 0), 0u) << query->text;
    EXPECT_EQ(engine.Site(0)->GetUserInfo("2000").contact, c);
}

TEST(Registrar, UsersOfAnotherSiteAreRefusedAndCredentialsBindOnlyTheirOwnUser) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    // Index 1 is the site of other.test, index 0 that of example.test.
    engine.AddUser(1, "3000", "pw3000");
    engine.AddUser(0, "2000", "pw2000");
    // The password is right, so the 407 can only come from asking at the site that does not have
    // this user.
    const auto foreign = engine.RegisterWithPassword("3000", "example.test", "pw3000");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->Status(), 407) << "3000 is a user of other.test only";
    const auto home = engine.RegisterWithPassword("3000", "other.test", "pw3000");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->Status(), 200);
    // Removes the report of 3000, so that the report read at the end is the one for the mixed
    // REGISTER.
    ASSERT_TRUE(engine.reports.Next());

    // 2000 proves its own password in a REGISTER for 2001: 2000 is bound,
    // 2001 is not.
    engine.AddUser(0, "2001", "pw2001");
    const auto challenge = Challenged(engine, "2001");
    ASSERT_TRUE(challenge);
    // From, To and the default contact name 2001, while the credentials name 2000. The server
    // binds the user who proved a password, whatever the To says.
    ASSERT_TRUE(engine.Send(engine.Register(
        "2001", "example.test", "3600", "",
        RegistrarEngine::Answer(*challenge, "2000", "pw2000", "sip:example.test"))));
    const auto ok = engine.NextResponse();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->Status(), 200);
    const auto report = engine.reports.Next();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->user, "2000");
    EXPECT_FALSE(engine.Site(0)->GetUserInfo("2000").contact.empty());
    EXPECT_TRUE(engine.Site(0)->GetUserInfo("2001").contact.empty());
}

TEST(Registrar, BadRequestsAreRefused) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "2000", "pw");
    struct Case {
        const char* name;
        std::string text;
        int status;
    };
    // All five texts are written before the first is sent; each already has its own CSeq, and they
    // go out in that order. The empty expiry leaves the header out, and the default contact has no
    // expires parameter to stand in for it.
    const Case cases[] = {
        {"domain of no site", engine.Register("2000", "nowhere.test"), 406},
        {"no expiry at all", engine.Register("2000", "example.test", ""), 406},
        {"expiry not a number", engine.Register("2000", "example.test", "soon"), 400},
        {"negative expiry", engine.Register("2000", "example.test", "-5"), 400},
        {"To without user", engine.Register("", "example.test"), 400},
    };
    // None of the texts carries credentials, yet none is answered with a 407: these faults are
    // found before a challenge is made.
    for (const Case& c : cases) {
        ASSERT_TRUE(engine.Send(c.text)) << c.name;
        const auto reply = engine.NextResponse();
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->Status(), c.status) << c.name;
    }
}

TEST(Registrar, MappedSourceAndAnnouncedNATType) {
    RegistrarEngine engine(
        std::map<std::string, std::string>{{"qzsrv.sip.proxy.site1.map.reg.source", "1"}});
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "2000", "pw");
    std::string first = engine.Register("2000", "example.test", "3600",
                                        "<sip:2000@10.99.99.99:5099>");
    ASSERT_TRUE(engine.Send(first));
    const auto challenge = engine.NextResponse();
    ASSERT_TRUE(challenge);
    std::string second = engine.Register(
        "2000", "example.test", "3600", "<sip:2000@10.99.99.99:5099>",
        RegistrarEngine::Answer(*challenge, "2000", "pw", "sip:example.test"));
    // Replaces the 14 characters of registrar-test in the finished text. The digest does not cover
    // the User-Agent, so the answer stays valid. The N3 in the new name is what is reported as NAT
    // type 3.
    second.replace(second.find("registrar-test"), 14, "QZAPISIPUA-N3P1H0");
    ASSERT_TRUE(engine.Send(second));
    const auto ok = engine.NextResponse();
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->Status(), 200) << ok->text;
    const auto report = engine.reports.Next();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->contact, "<sip:2000@10.99.99.99:5099>");
    // The mapped contact keeps the user but takes the source address and port of the REGISTER,
    // behind the word mapped. The contact itself is reported as it was sent.
    EXPECT_EQ(report->mappedContact, "mapped<sip:2000@127.0.0.1:" + Port(engine) + ">");
    EXPECT_EQ(report->natType, 3);
    // The probe goes to where the REGISTER came from.
    const auto probe = engine.NextRequest("OPTIONS");
    ASSERT_TRUE(probe);
    // The request line still names the announced contact. That the probe arrives on this socket
    // shows that it was sent to the source address instead.
    EXPECT_EQ(probe->StartLine(), "OPTIONS sip:2000@10.99.99.99:5099 SIP/2.0");
}

TEST(Registrar, AUserThatAnswersNoProbeExpiresAndOneThatAnswersStays) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "2000", "pw");
    const auto ok = engine.RegisterWithPassword("2000", "example.test", "pw");
    ASSERT_TRUE(ok && ok->Status() == 200);
    ASSERT_TRUE(engine.reports.Next());

    // The first probe follows at once, the next 30 seconds later; any
    // final answer keeps the user, a challenge too.
    for (const char* status : {"200 OK", "401 Unauthorized"}) {
        // The first probe may arrive while the response to the REGISTER is still awaited; it is
        // then found among the kept requests.
        const auto probe = engine.NextRequest("OPTIONS");
        ASSERT_TRUE(probe) << status;
        std::string answer = probe->OkText();
        answer.replace(answer.find("200 OK"), 6, status);
        ASSERT_TRUE(engine.Send(answer));
        // Real time for the server to take in the answer. If the clock jumped before that, the
        // probe would count as unanswered and the user would expire.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        engine.ShiftClock(7);
        EXPECT_FALSE(engine.reports.Next(1500)) << status << ": an answered probe keeps the user";
        engine.ShiftClock(23);
    }

    // The next probe goes unanswered: 6 seconds later the user is
    // reported expired.
    const auto second = engine.NextRequest("OPTIONS");
    ASSERT_TRUE(second);
    // Nothing was sent for this probe, and the 60 seconds shifted before are far below the 3600
    // granted. The report can therefore only come from the missing answer.
    engine.ShiftClock(6);
    const auto expired = engine.reports.Next();
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->user, "2000");
    EXPECT_EQ(expired->expires, 0);
    EXPECT_TRUE(expired->contact.empty());
    EXPECT_TRUE(engine.Site(0)->GetUserInfo("2000").contact.empty());
}

TEST(Registrar, ABindingPastItsExpiryIsNoLongerProbed) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "2000", "pw");
    // 40 seconds lie between the probe due at 30 and the one due at 60, so the binding ends
    // between two probes.
    const auto ok = engine.RegisterWithPassword("2000", "example.test", "pw", "40");
    ASSERT_TRUE(ok && ok->Status() == 200);
    const auto probe = engine.NextRequest("OPTIONS");
    ASSERT_TRUE(probe);
    ASSERT_TRUE(engine.Send(probe->OkText()));
    // The answer has to be taken in before the jump, or the silence would end the binding before
    // its second probe.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // 30 seconds on the binding still holds and is probed again; past its
    // 40 seconds nothing more is sent to it and nothing is reported.
    engine.ShiftClock(30);
    const auto second = engine.NextRequest("OPTIONS");
    ASSERT_TRUE(second);
    ASSERT_TRUE(engine.Send(second->OkText()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The clock now stands at 30 + 31 = 61 seconds: past the expiry of 40, and also past the time
    // the next probe would be due. Its absence is therefore due to the expiry.
    engine.ShiftClock(31);
    EXPECT_FALSE(engine.NextRequest("OPTIONS", 1500));
    // This is the report of the registration itself, left unread until now. Nothing may follow it,
    // as a binding that runs out is not reported.
    ASSERT_TRUE(engine.reports.Next());
    EXPECT_FALSE(engine.reports.Next(300));
}

TEST(Registrar, MessageSummaryNotifyReachesARegisteredUser) {
    RegistrarEngine engine;
    ASSERT_TRUE(engine.Started());
    engine.AddUser(0, "2000", "pw");
    const auto ok = engine.RegisterWithPassword("2000", "example.test", "pw");
    ASSERT_TRUE(ok && ok->Status() == 200);
    // The last four numbers come back in the body in the same order, as 2/8 (0/2).
    engine.Server()->ProxySetUserMsg(0, "2000", 1, "sip:vm@127.0.0.1", 2, 8, 0, 2);
    // The probe that follows a registration may arrive first; NextRequest sets the OPTIONS aside
    // and goes on waiting for the NOTIFY.
    const auto notify = engine.NextRequest("NOTIFY");
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->Header("Event"), "message-summary");
    EXPECT_NE(notify->text.find("Messages-Waiting: yes"), std::string::npos) << notify->text;
    EXPECT_NE(notify->text.find("Voice-Message: 2/8 (0/2)"), std::string::npos) << notify->text;
}

} // namespace
} // namespace qztest
