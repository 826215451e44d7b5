// The dialog helpers of a call: Request-URI, parties, route set, Contact,
// the current message and the state timer's expiry rules.
#include <gtest/gtest.h>

#include <string>

#include "call_fixture.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;

// The tests place calls through one shared call control, cc, collect what it sends with OnlySent
// or TakeSent, and let Respond make a reply to that text the current message. The helpers then
// work on that message or on what the call has stored, so the reply has to be in place before
// SaveRouteSet or an OnRemote handler runs. Timer expiries are played by calling OnAppTimer
// directly, so nothing waits for real time.
class DialogTest : public CallFixture {};

TEST_F(DialogTest, RequestUriFromContactLikeTexts) {
    // Parameters inside the angle brackets belong to the URI and stay, while the display name and
    // the expires after the bracket are dropped. A text without a scheme gets "sip:" in front, but
    // "1234" names no host and is refused.
    struct Case {
        const char* target;
        bool ok;
        const char* uri;
    } cases[] = {
        {"\"Bob\" <sip:bob@192.0.2.20:5062;transport=udp>;expires=5", true,
         "sip:bob@192.0.2.20:5062;transport=udp"},
        {"sip:bob@192.0.2.20:5062", true, "sip:bob@192.0.2.20:5062"},
        {"bob@192.0.2.20", true, "sip:bob@192.0.2.20"},
        {"192.0.2.20:5070", true, "sip:192.0.2.20:5070"},
        {"1234", false, ""},
    };
    for (const Case& c : cases) {
        std::string uri;
        EXPECT_EQ(c.ok, cc.BuildRequestURI(c.target, uri)) << c.target;
        // The string is new in each pass, so the refused case also shows that a failure leaves it
        // empty.
        EXPECT_EQ(c.uri, uri) << c.target;
    }
}

TEST_F(DialogTest, AnEmptyTargetGivesTheRemoteAddress) {
    ASSERT_EQ(1, cc.MakeCall("", "sip:bob@192.0.2.20:5062"));
    std::string uri;
    // The answer is built from the address MakeCall took from the callee, so host and port remain
    // but the user bob does not.
    EXPECT_TRUE(cc.BuildRequestURI("", uri));
    EXPECT_EQ("sip:192.0.2.20:5062", uri);
}

TEST_F(DialogTest, PartiesFollowTheCallerMark) {
    ASSERT_EQ(1, cc.MakeCall("sip:alice@192.0.2.1", "sip:bob@192.0.2.20"));
    std::string local, remote;
    cc.GetDialogParties(local, remote);
    EXPECT_EQ("sip:alice@192.0.2.1", local);
    EXPECT_EQ("sip:bob@192.0.2.20", remote);
    // Clearing the mark swaps the roles: the stored texts stay as they are, but the called party
    // is now the local one.
    cc.SetAnswered(false);
    cc.GetDialogParties(local, remote);
    EXPECT_EQ("sip:bob@192.0.2.20", local);
}

TEST_F(DialogTest, TheRouteSetIsReversedForOurInviteAndTheNextHopIsItsFirstEntry) {
    const std::string invite = (cc.MakeCall("", "sip:bob@192.0.2.20:5062"), OnlySent().text);
    ASSERT_TRUE(Respond(invite, 180, "Ringing",
                        "Record-Route: <sip:p1.example;lr>\r\nRecord-Route: <sip:192.0.2.40:5080;lr>\r\n"));
    cc.SaveRouteSet(0);
    ASSERT_EQ(2u, cc.GetRouteSet().size());
    EXPECT_EQ("<sip:192.0.2.40:5080;lr>", cc.GetRouteSet()[0]);
    std::string address;
    uint16_t port = 0;
    cc.GetNextHopAddress(address, port);
    EXPECT_EQ("192.0.2.40", address);
    EXPECT_EQ(5080, port);
    cc.SaveRouteSet(1);
    EXPECT_EQ("<sip:p1.example;lr>", cc.GetRouteSet()[0]);
    cc.ResetCallInfo();
    EXPECT_TRUE(cc.GetRouteSet().empty());
}

TEST_F(DialogTest, ContactFollowsThePublicAddressSetting) {
    QZSIPCallAccount account;
    cc.settings.publicIPInRTP = "0";
    cc.BuildContact(account, "192.0.2.20");
    EXPECT_EQ("<sip:QZAPISIPUA-CH0@192.0.2.1:5060>", cc.GetContact());
    // An address in place of "0" replaces the local host in the Contact; the port 5060 is kept.
    cc.settings.publicIPInRTP = "198.51.100.7";
    account.user = "alice";
    cc.BuildContact(account, "192.0.2.20");
    EXPECT_EQ("<sip:alice@198.51.100.7:5060>", cc.GetContact());
}

TEST_F(DialogTest, ARemoteContactGivesTheRemoteAddress) {
    cc.UpdateRemoteContact("<sip:bob@192.0.2.50:5090>");
    EXPECT_EQ("192.0.2.50", cc.GetRemoteAddr().sip_address);
    EXPECT_EQ(5090, cc.GetRemoteAddr().sip_port);
    EXPECT_EQ("<sip:bob@192.0.2.50:5090>", cc.GetRemoteContact());
}

TEST_F(DialogTest, TheCurrentMessageSetsTheLastCodeAndOptionallyTheIdleCause) {
    const std::string invite = (cc.MakeCall("", "sip:bob@192.0.2.20"), OnlySent().text);
    ASSERT_TRUE(Respond(invite, 486, "Busy Here", "", "", false));
    EXPECT_EQ(486, cc.GetLastMsgCode());
    EXPECT_STREQ("Busy Here", cc.GetLastMsgText().GetString());
    EXPECT_EQ(0, cc.GetIdleCauseCode());
    EXPECT_STREQ("192.0.2.20", cc.GetRemoteIP());
    ASSERT_TRUE(Respond(invite, 486, "Busy Here", "", "", true));
    EXPECT_EQ(486, cc.GetIdleCauseCode());
    EXPECT_STREQ("Busy Here", cc.GetIdleCauseText());
}

TEST_F(DialogTest, AnExpiryActsOnlyInTheStateItWasArmedIn) {
    const std::string invite = (cc.MakeCall("", "sip:bob@192.0.2.20"), OnlySent().text);
    ASSERT_TRUE(Respond(invite, 100, "Trying"));
    cc.OnRemoteTrying();  // arms the 30 s timer in state 12
    ASSERT_TRUE(Respond(invite, 180, "Ringing"));
    cc.OnRemoteRinging();  // re-arms it in state 13
    cc.StopStateTimer();
    cc.OnAppTimer();  // an expiry that lost the race with a stop
    EXPECT_EQ(QZ_SIPCC_RECEIVED_RINGING, cc.GetSIPState());
    cc.StartStateTimer(1000);
    cc.SetSIPState(QZ_SIPCC_RECEIVED_SESSION_PROGRESS);
    cc.OnAppTimer();  // armed in another state
    EXPECT_EQ(QZ_SIPCC_RECEIVED_SESSION_PROGRESS, cc.GetSIPState());
    // Empties the record, so that OnlySent below finds the CANCEL alone.
    TakeSent();
    cc.StartStateTimer(1000);
    cc.OnAppTimer();
    EXPECT_EQ(QZ_SIPCC_CANCEL_SENT, cc.GetSIPState()) << "a stalled call is cancelled";
    EXPECT_EQ(0u, OnlySent().text.find("CANCEL sip:bob@192.0.2.20 SIP/2.0"));
}

TEST_F(DialogTest, AnExpiryInAStateWithoutARowDoesNothing) {
    // The timer is armed and expires in the same state, so it is the lack of a rule for this
    // state, not a state mismatch, that keeps the call up.
    cc.SetSIPState(QZ_SIPCC_CONNECTED);
    cc.StartStateTimer(1000);
    cc.OnAppTimer();
    EXPECT_EQ(QZ_SIPCC_CONNECTED, cc.GetSIPState());
    EXPECT_TRUE(TakeSent().empty());
}

}  // namespace
}  // namespace qztest
