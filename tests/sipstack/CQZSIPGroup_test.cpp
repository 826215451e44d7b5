// The SIP group: its wrappers, value operations, copy functions and
// message builders. Builders send into a stack that is open but not
// started, and the test reads its send queue.

#include <gtest/gtest.h>

#include <cstring>

#include "support/log_capture.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_ie_copy.h"
#include "sipstack/sip_ie_names.h"
#include "sipstack/sip_uri_twins.h"
#include "stack_fixture.h"

namespace {

using namespace QZSIPAPI;
using qztest::HeaderOf;
using qztest::Request;

class SipGroup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, group.Open());
        ASSERT_EQ(0, group.CreateEventQueue());
        group.SetMappedAddress("192.0.2.1", 5062);
    }

    // A received request taken through the group, as the handlers do.
    std::unique_ptr<sip_msg> ReceiveRequest(const std::string& text, uint32_t& id) {
        sip_cmd record = MakeSipCmd(text.data(), static_cast<uint32_t>(text.size()));
        record.src_addr = qztest::Ip("192.0.2.10");
        record.src_port = 5070;
        group.GetStack()->ReceiveQueue().Push(std::move(record));
        QZSIPEvent event;
        int tries = 0;  // a call that opens a new second only runs the check
        while (group.GetEvent(0, &event) != 0 && ++tries < 3) {
        }
        EXPECT_LT(tries, 3);
        EXPECT_EQ(&group, event.app_value);
        id = event.connection_id;
        sip_msg* copy = nullptr;
        char address[32];
        int32_t size = sizeof address;
        uint16_t port = 0;
        EXPECT_EQ(0, group.GetEventMessage(&copy, address, &size, &port));
        EXPECT_STREQ("192.0.2.10", address);
        EXPECT_EQ(5070, port);
        return std::unique_ptr<sip_msg>(copy);
    }

    std::vector<std::string> Sent() {
        std::vector<std::string> texts;
        sip_cmd record;
        while (group.GetStack()->SendQueue().Pop(record))
            texts.emplace_back(record.buffer.data(), record.length);
        return texts;
    }

    CQZSIPGroup group{0};
};

TEST(SipGroupWrappers, AnswerMinusOneWithoutAStackOrQueue) {
    CQZSIPGroup group(0);
    sip_group_config config;
    QZSIPEvent event;
    uint32_t id = 0;
    EXPECT_EQ(-1, group.Start());
    EXPECT_EQ(-1, group.GetConfig(&config));
    EXPECT_EQ(-1, group.NewConnectionID(&id));
    EXPECT_EQ(-1, group.GetEvent(0, &event));
    EXPECT_EQ(-1, group.CreateEventQueue());
    EXPECT_EQ(0, group.Close());
}

TEST_F(SipGroup, OkCarriesOurContactAndTheAllowList) {
    uint32_t id = 0;
    auto options = ReceiveRequest(Request("OPTIONS", "o1", 3, "z9hG4bK1", "p"), id);
    EXPECT_EQ(1, group.SIP_SendOK(options.get(), id, 1));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("<sip:QZAPISIPUA@192.0.2.1:5062>", HeaderOf(sent[0], "Contact"));
    EXPECT_EQ("INVITE, ACK, CANCEL, BYE, REFER, NOTIFY, REGISTER, OPTIONS, INFO",
              HeaderOf(sent[0], "Allow"));
    EXPECT_EQ("QZAPISIPUA", HeaderOf(sent[0], "User-Agent"));
    EXPECT_EQ("3 OPTIONS", HeaderOf(sent[0], "CSeq"));
}

TEST_F(SipGroup, RegisterOkKeepsAnExpiresTheContactHasAndAddsOneOtherwise) {
    for (const auto& [contact, expected] :
         std::vector<std::pair<std::string, std::string>>{
             {"<sip:u@192.0.2.10:5070>;expires=60", "<sip:u@192.0.2.10:5070>;expires=60"},
             {"<sip:u@192.0.2.10:5070>", "<sip:u@192.0.2.10:5070>;expires=300"}}) {
        std::string text = Request("REGISTER", "r-" + expected, 1, "z9hG4bK" + contact, "p");
        const size_t at = text.find("Contact: ");
        text.replace(at, text.find("\r\n", at) - at, "Contact: " + contact);
        uint32_t id = 0;
        auto reg = ReceiveRequest(text, id);
        EXPECT_EQ(1, group.SIP_SendRegisterOK(reg.get(), id, 300, 0));
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(expected, HeaderOf(sent[0], "Contact"));
        EXPECT_EQ("300", HeaderOf(sent[0], "Expires"));
    }
}

TEST_F(SipGroup, RegisterOkWithoutContactSendsNothing) {
    std::string text = Request("REGISTER", "r", 1, "z9hG4bKr", "p");
    text.erase(text.find("Contact: "), text.find("\r\n", text.find("Contact: ")) - text.find("Contact: ") + 2);
    uint32_t id = 0;
    auto reg = ReceiveRequest(text, id);
    EXPECT_EQ(0, group.SIP_SendRegisterOK(reg.get(), id, 300, 0));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SipGroup, ByeTheOtherWayNeedsAnAddressInBrackets) {
    auto stored = std::make_unique<sip_msg>();
    stored->PutIE(QZ_IE_SIP_FROM, 0, "sip:a@192.0.2.10");
    stored->PutIE(QZ_IE_SIP_TO, 0, "<sip:b@192.0.2.1>");
    EXPECT_EQ(0, group.SIP_SendBye(stored.get(), 0, 77, nullptr, 0));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SipGroup, ByeTheOtherWaySwapsFromAndToAndTargetsTheFromAddress) {
    auto stored = std::make_unique<sip_msg>();
    stored->PutIE(QZ_IE_SIP_REQUEST_LINE_PROTVERSION, 0, "SIP/2.0");
    stored->PutIE(QZ_IE_SIP_FROM, 0, "\"A\" <sip:a@192.0.2.10:5070>");
    stored->PutIE(QZ_IE_SIP_FROM_TAG, 0, "ftag");
    stored->PutIE(QZ_IE_SIP_TO, 0, "<sip:b@192.0.2.1>");
    stored->PutIE(QZ_IE_SIP_TO_TAG, 0, "ttag");
    stored->PutIE(QZ_IE_SIP_MAX_FORWARDS, 0, "70");
    EXPECT_EQ(1, group.SIP_SendBye(stored.get(), 0, 78, nullptr, 0));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0u, sent[0].rfind("BYE sip:a@192.0.2.10:5070 SIP/2.0\r\n", 0));
    EXPECT_EQ("<sip:b@192.0.2.1>;tag=ttag", HeaderOf(sent[0], "From"));
    EXPECT_EQ("\"A\" <sip:a@192.0.2.10:5070>;tag=ftag", HeaderOf(sent[0], "To"));
    EXPECT_EQ("<sip:proxy@192.0.2.1:5062>", HeaderOf(sent[0], "Contact"));
    EXPECT_EQ(0u, HeaderOf(sent[0], "Via").rfind("SIP/2.0/UDP 192.0.2.1:5062", 0));
}

TEST(SipGroupValues, RouteAndViaStacks) {
    CQZSIPGroup group(0);
    sip_msg message;
    group.PushRoute(&message, "<sip:b;lr>");
    group.PushRoute(&message, "<sip:a;lr>");
    EXPECT_EQ("<sip:a;lr>", message.IEValue(QZ_IE_SIP_ROUTE, 0));
    EXPECT_EQ("<sip:b;lr>", message.IEValue(QZ_IE_SIP_ROUTE, 1));
    EXPECT_EQ(0, group.PopRoute(&message));
    EXPECT_EQ("<sip:b;lr>", message.IEValue(QZ_IE_SIP_ROUTE, 0));
    EXPECT_EQ(1, message.GetIECount(QZ_IE_SIP_ROUTE));

    message.PutIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    message.PutIE(QZ_IE_SIP_VIA_ADDRESS, 0, "192.0.2.10:5070");
    message.PutIE(QZ_IE_SIP_VIA_BRANCH, 0, "z9hG4bKold");
    message.PutIE(QZ_IE_SIP_VIA_PARAM, 0, "rport=5070");
    EXPECT_EQ(0, group.PushVia(&message, "192.0.2.1:5060"));
    EXPECT_EQ("192.0.2.1:5060", message.IEValue(QZ_IE_SIP_VIA_ADDRESS, 0));
    EXPECT_EQ("", message.IEValue(QZ_IE_SIP_VIA_BRANCH, 0));
    EXPECT_EQ("", message.IEValue(QZ_IE_SIP_VIA_PARAM, 0));
    EXPECT_EQ("192.0.2.10:5070", message.IEValue(QZ_IE_SIP_VIA_ADDRESS, 1));
    EXPECT_EQ("z9hG4bKold", message.IEValue(QZ_IE_SIP_VIA_BRANCH, 1));
    EXPECT_EQ("rport=5070", message.IEValue(QZ_IE_SIP_VIA_PARAM, 1));
}

TEST(SipGroupValues, RecordRouteCopyFromARequestWithoutOneDeletesTheTarget) {
    sip_msg source;
    sip_msg destination;
    destination.PutIE(QZ_IE_SIP_ROUTE, 0, "<sip:old;lr>");
    EXPECT_EQ(0, CopySipRecordRoute(&source, &destination, 1));
    EXPECT_EQ(nullptr, destination.FindIE(QZ_IE_SIP_ROUTE));

    source.PutIE(QZ_IE_SIP_RECORD_ROUTE, 0, "<sip:p1;lr>");
    source.PutIE(QZ_IE_SIP_RECORD_ROUTE, 1, "<sip:p2;lr>");
    EXPECT_EQ(0, CopySipRecordRoute(&source, &destination, 1));
    EXPECT_EQ(2, destination.GetIECount(QZ_IE_SIP_ROUTE));
}

TEST(SipGroupValues, CopyingAnAbsentValueLeavesALevelTwoLine) {
    qztest::LogCapture log;
    sip_msg source;
    sip_msg destination;
    EXPECT_EQ(-1, CopySipIeSameType(&source, &destination, QZ_IE_SIP_EXPIRES, 0, 0));
    EXPECT_EQ(1u, log.Count(2, "Source msg doesn't have 21 element!"));
}

TEST(SipGroupValues, DumpNeverShowsAPassword) {
    qztest::LogCapture log;
    sip_msg message;
    message.PutIE(QZ_IE_SIP_WWW_AUTH_RESP_USERNAME, 0, "alice");
    message.PutIE(QZ_IE_SIP_WWW_AUTH_RESP_PASSWORD, 0, "s3cret");
    message.PutIE(QZ_IE_SIP_PROXY_AUTH_RESP_PASSWORD, 0, "s3cret");
    DumpSipMsg(&message);
    EXPECT_FALSE(log.Contains("s3cret"));
    EXPECT_TRUE(log.Contains("QZ_IE_SIP_WWW_AUTH_RESP_USERNAME [0]: alice"));
    EXPECT_TRUE(log.Contains("QZ_IE_SIP_WWW_AUTH_RESP_PASSWORD [0]: ****"));
    EXPECT_STREQ("Unknown SIP IE value", SipIeName(QZ_IE_SIP_VIA_RECEIVED));
}

struct UriCase {
    const char* text;
    const char* user;
    const char* host;
    const char* port;
};

class SipGroupUri : public ::testing::TestWithParam<UriCase> {};

TEST_P(SipGroupUri, SplitsUserHostAndPort) {
    const UriCase& c = GetParam();
    std::string_view user, host, port;
    EXPECT_NE(0, SplitSipUri(c.text, &user, &host, &port));
    EXPECT_EQ(c.user, user);
    EXPECT_EQ(c.host, host);
    EXPECT_EQ(c.port, port);
}

INSTANTIATE_TEST_SUITE_P(Cases, SipGroupUri,
                         ::testing::Values(
                             UriCase{"sip:bob@pbx.example.com:5070;transport=udp", "bob",
                                     "pbx.example.com", "5070"},
                             UriCase{"192.0.2.5", "", "192.0.2.5", ""},
                             UriCase{"sip:192.0.2.5:5080", "", "192.0.2.5", "5080"},
                             UriCase{"sip:alice", "alice", "", ""}));

// An open group configured for 127.0.0.1 and a free port.
void OpenOnLoopback(CQZSIPGroup& group) {
    ASSERT_EQ(0, group.Open());
    sip_group_config config;
    std::strcpy(config.ip, "127.0.0.1");
    config.port = 0;
    ASSERT_EQ(0, group.SetConfig(&config));
}

TEST(SipGroupStart, PublicAddressZeroCountsAsNoneAndDiscoveryRuns) {
    CQZSIPGroup group(0);
    OpenOnLoopback(group);
    group.SetPublicAddress("0");
    group.SetUserAgent(kDefaultSipUserAgent);
    ASSERT_EQ(0, group.Start());
    EXPECT_EQ("QZAPISIPUA-N0P0H0", group.GetUserAgent());
    EXPECT_EQ("127.0.0.1", group.GetMappedAddress());
    EXPECT_EQ(QZ_NAT_OPEN, group.GetNATType());
    sip_group_config config;
    group.GetConfig(&config);
    EXPECT_EQ(config.port, group.GetMappedPort());
    EXPECT_EQ(0, group.Stop());
}

TEST(SipGroupStart, LocalAddressFlagUsesTheConfiguredAddressAndTheBoundPort) {
    CQZSIPGroup group(0);
    OpenOnLoopback(group);
    group.SetUseLocalAddress(true);
    ASSERT_EQ(0, group.Start());
    EXPECT_EQ("127.0.0.1", group.GetMappedAddress());
    sip_group_config config;
    group.GetConfig(&config);
    EXPECT_NE(0, config.port);
    EXPECT_EQ(config.port, group.GetMappedPort());
    EXPECT_EQ("", group.GetUserAgent());  // no discovery, no suffix
}

TEST_F(SipGroup, ResponseHeadersCopyEveryViaInOrderAndNeedFromAndTo) {
    sip_msg request;
    request.PutIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    request.PutIE(QZ_IE_SIP_VIA_ADDRESS, 0, "192.0.2.20:5060");
    request.PutIE(QZ_IE_SIP_VIA_RECEIVED, 0, "received=192.0.2.21");
    request.PutIE(QZ_IE_SIP_VIA_PROTOCOL, 1, "SIP/2.0/UDP");
    request.PutIE(QZ_IE_SIP_VIA_ADDRESS, 1, "192.0.2.10:5070");
    request.PutIE(QZ_IE_SIP_VIA_BRANCH, 1, "z9hG4bK2");
    request.PutIE(QZ_IE_SIP_TO, 0, "<sip:b@x>");
    sip_msg response;
    EXPECT_EQ(-1, BuildResponseHeaders(&request, &response, &group));
    request.PutIE(QZ_IE_SIP_FROM, 0, "<sip:a@x>");
    sip_msg response2;
    EXPECT_EQ(0, BuildResponseHeaders(&request, &response2, &group));
    EXPECT_EQ(2, response2.GetIECount(QZ_IE_SIP_VIA_ADDRESS));
    EXPECT_EQ("received=192.0.2.21", response2.IEValue(QZ_IE_SIP_VIA_RECEIVED, 0));
    EXPECT_EQ("z9hG4bK2", response2.IEValue(QZ_IE_SIP_VIA_BRANCH, 1));
    EXPECT_EQ("QZAPISIPUA", response2.IEValue(QZ_IE_SIP_USER_AGENT));
}

}  // namespace
