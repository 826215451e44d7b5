// The element model: results of the element operations, element order,
// aliases, copies and the type codes. Parsing and writing are tested apart.

#include "sipstack/sip_msg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sipstack/sip_helpers.h"
#include "sipstack/sip_msg_api.h"

namespace {

using namespace QZSIPAPI;

std::string Get(const sip_msg& m, uint32_t n, int i = 0) { return std::string(m.IEValue(n, i)); }

TEST(SipMsg, AddSetPutDeleteResults) {
    sip_msg m;
    EXPECT_EQ(m.AddIE(QZ_IE_SIP_CONTACT, 0, "  <sip:a@b>  "), 0);
    EXPECT_EQ(Get(m, QZ_IE_SIP_CONTACT), "<sip:a@b>");
    EXPECT_EQ(m.AddIE(QZ_IE_SIP_CONTACT, 0, "other"), QZ_SIP_ERR_IE_EXISTS);
    EXPECT_EQ(Get(m, QZ_IE_SIP_CONTACT), "<sip:a@b>");
    EXPECT_EQ(m.PutIE(QZ_IE_SIP_CONTACT, 0, "other"), 0);
    EXPECT_EQ(Get(m, QZ_IE_SIP_CONTACT), "other");
    EXPECT_EQ(m.AddIE(QZ_IE_SIP_CONTACT, 0, static_cast<const char*>(nullptr)),
              QZ_SIP_ERR_NULL_VALUE);
    EXPECT_EQ(m.PutIE(QZ_IE_SIP_CONTACT, 0, static_cast<const char*>(nullptr)),
              QZ_SIP_ERR_NULL_VALUE);
    EXPECT_EQ(m.SetIE(QZ_IE_SIP_EXPIRES, 0, "1"), QZ_SIP_ERR_IE_MISSING);
    EXPECT_EQ(m.DeleteIE(QZ_IE_SIP_EXPIRES, 0), QZ_SIP_ERR_IE_MISSING);
    // Blanks only, and indexes outside 0 to 19, store nothing at all.
    EXPECT_EQ(m.AddIE(QZ_IE_SIP_EXPIRES, 0, "   "), -1);
    EXPECT_EQ(m.AddIE(QZ_IE_SIP_ROUTE, 20, "<sip:x>"), -1);
    EXPECT_EQ(m.AddIE(QZ_IE_SIP_ROUTE, -1, "<sip:x>"), -1);
    EXPECT_EQ(m.FindIE(QZ_IE_SIP_EXPIRES), nullptr);
    EXPECT_EQ(m.FindIE(QZ_IE_SIP_ROUTE), nullptr);
    EXPECT_EQ(m.DeleteIE(QZ_IE_SIP_CONTACT, 0), 0);
    EXPECT_EQ(m.GetIEListSize(), 0);
}

TEST(SipMsg, ElementsStayInNumberOrder) {
    sip_msg m;
    m.AddIE(130, 0, "0");
    m.AddIE(7, 0, "SIP/2.0/UDP");
    m.AddIE(512, 0, "0");
    m.AddIE(7, 1, "SIP/2.0/UDP");
    ASSERT_EQ(m.GetIEListSize(), 3);
    EXPECT_EQ(m.GetIEAt(0)->m_number, 7u);
    EXPECT_EQ(m.GetIEAt(1)->m_number, 130u);
    EXPECT_EQ(m.GetIEAt(2)->m_number, 512u);
    EXPECT_EQ(m.GetIECount(7), 2);
    EXPECT_EQ(m.GetIEAt(3), nullptr);
    EXPECT_EQ(m.GetIEAt(-1), nullptr);
}

TEST(SipMsg, CountStopsAtTheFirstEmptyValue) {
    sip_msg m;
    for (int i = 0; i < 3; ++i) m.AddIE(QZ_IE_SIP_VIA_ADDRESS, i, std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ(m.GetIECount(QZ_IE_SIP_VIA_ADDRESS), 3);
    EXPECT_EQ(m.DeleteIE(QZ_IE_SIP_VIA_ADDRESS, 1), 0);
    EXPECT_EQ(m.GetIECount(QZ_IE_SIP_VIA_ADDRESS), 1);
    EXPECT_TRUE(m.HasIEValue(QZ_IE_SIP_VIA_ADDRESS, 2));
    // Index 0 removes the element with every value.
    EXPECT_EQ(m.DeleteIE(QZ_IE_SIP_VIA_ADDRESS, 0), 0);
    EXPECT_EQ(m.FindIE(QZ_IE_SIP_VIA_ADDRESS), nullptr);
}

TEST(SipMsg, AttributeAliases) {
    sip_msg m;
    m.AddIE(QZ_IE_SDP_MEDIA_ATTR, 0, "rtpmap:0 PCMU/8000");
    m.AddIE(QZ_IE_SDP_MEDIA_ATTR_RTPMAP_VIDEO, 0, "a");
    m.AddIE(QZ_IE_SDP_MEDIA_ATTR_RTPMAP_VIDEO, 1, "b");
    EXPECT_EQ(Get(m, QZ_IE_SDP_MEDIA_ATTR_RTPMAP), "rtpmap:0 PCMU/8000");
    EXPECT_EQ(m.GetIECount(QZ_IE_SDP_MEDIA_ATTR_VIDEO), 2);
    EXPECT_EQ(m.FindIE(QZ_IE_SDP_MEDIA_ATTR), m.FindIE(QZ_IE_SDP_MEDIA_ATTR_RTPMAP));
}

TEST(SipMsg, GetIEBufferSizes) {
    sip_msg m;
    m.AddIE(QZ_IE_SIP_CALLID, 0, "abcd");
    char buf[8];
    int32_t len = 4;  // exactly the value length: no room for the terminator
    EXPECT_EQ(m.GetIE(QZ_IE_SIP_CALLID, 0, buf, &len), QZ_SIP_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(m.GetIE(QZ_IE_SIP_CALLID, 0, buf, &len), 0);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(len, 5);
    EXPECT_EQ(m.GetIE(QZ_IE_SIP_CALLID, 0, nullptr, &len), QZ_SIP_ERR_NULL_VALUE);
    EXPECT_EQ(m.GetIE(QZ_IE_SIP_CALLID, 0, buf, nullptr), QZ_SIP_ERR_NULL_VALUE);
    EXPECT_EQ(m.GetIE(QZ_IE_SIP_CALLID, 1, buf, &len), QZ_SIP_ERR_IE_MISSING);
}

TEST(SipMsg, CopyViasFromReplacesTheVias) {
    sip_msg a, b;
    for (int i = 0; i < 3; ++i) {
        b.AddIE(QZ_IE_SIP_VIA_PROTOCOL, i, "SIP/2.0/UDP");
        b.AddIE(QZ_IE_SIP_VIA_ADDRESS, i, std::string(3, static_cast<char>('a' + i)));
    }
    a.AddIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    a.AddIE(QZ_IE_SIP_VIA_ADDRESS, 0, "h0");
    a.AddIE(QZ_IE_SIP_VIA_PROTOCOL, 1, "SIP/2.0/UDP");
    a.AddIE(QZ_IE_SIP_VIA_ADDRESS, 1, "h1");
    a.AddIE(QZ_IE_SIP_VIA_BRANCH, 1, "z9hG4bK1");  // only the second Via has one
    b.CopyViasFrom(a);
    EXPECT_EQ(b.GetIECount(QZ_IE_SIP_VIA_ADDRESS), 2);
    EXPECT_EQ(Get(b, QZ_IE_SIP_VIA_ADDRESS, 1), "h1");
    EXPECT_FALSE(b.HasIEValue(QZ_IE_SIP_VIA_BRANCH, 0));
    EXPECT_EQ(Get(b, QZ_IE_SIP_VIA_BRANCH, 1), "z9hG4bK1");

    sip_msg none;
    b.CopyViasFrom(none);
    EXPECT_EQ(b.FindIE(QZ_IE_SIP_VIA_ADDRESS), nullptr);
    EXPECT_EQ(b.FindIE(QZ_IE_SIP_VIA_BRANCH), nullptr);
}

TEST(SipMsg, CopyTakesValuesAndAddresses) {
    sip_msg a, b;
    a.AddIE(QZ_IE_SIP_TO, 0, "<sip:b@h>");
    a.AddIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    a.AddIE(QZ_IE_SIP_VIA_ADDRESS, 0, "h");
    a.AddIE(QZ_IE_SIP_VIA_BRANCH, 0, "z9hG4bKa");
    a.SetAddresses(1, 2, 3, 4);
    b.AddIE(QZ_IE_SIP_FROM, 0, "gone");
    ASSERT_EQ(SipCopyMsg(&b, &a), 0);
    EXPECT_EQ(b.FindIE(QZ_IE_SIP_FROM), nullptr);
    EXPECT_EQ(Get(b, QZ_IE_SIP_TO), "<sip:b@h>");
    EXPECT_EQ(Get(b, QZ_IE_SIP_VIA_BRANCH), "z9hG4bKa");
    EXPECT_EQ(b.m_srcAddr, 1u);
    EXPECT_EQ(b.m_dstPort, 4u);
    EXPECT_EQ(SipCopyMsg(nullptr, &a), -1);
}

TEST(SipMsg, CopyAuthLeavesThePasswordBehind) {
    sip_msg a, b;
    a.AddIE(QZ_IE_SIP_WWW_AUTH_RESP_TYPE, 0, "Digest");
    a.AddIE(QZ_IE_SIP_WWW_AUTH_RESP_USERNAME, 0, "alice");
    a.AddIE(QZ_IE_SIP_WWW_AUTH_RESP_PASSWORD, 0, "secret");
    a.AddIE(QZ_IE_SIP_WWW_AUTH_RESP_QOP, 0, "auth");
    a.CopyAuthTo(b);
    EXPECT_EQ(Get(b, QZ_IE_SIP_WWW_AUTH_RESP_USERNAME), "alice");
    EXPECT_EQ(Get(b, QZ_IE_SIP_WWW_AUTH_RESP_QOP), "auth");
    EXPECT_FALSE(b.HasIEValue(QZ_IE_SIP_WWW_AUTH_RESP_PASSWORD, 0));
    sip_msg c;
    c.CopyAuthFrom(a);
    EXPECT_EQ(Get(c, QZ_IE_SIP_WWW_AUTH_RESP_TYPE), "Digest");
    EXPECT_FALSE(c.HasIEValue(QZ_IE_SIP_WWW_AUTH_RESP_PASSWORD, 0));
}

TEST(SipMsg, TypeCodes) {
    sip_msg r;
    r.AddIE(QZ_IE_SIP_RESPONSE_LINE_PROTVERSION, 0, "SIP/2.0");
    r.AddIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, "486");
    EXPECT_EQ(r.GetTypeCode(), 0x201E6u);
    EXPECT_TRUE(r.IsClientError());
    EXPECT_FALSE(r.IsSuccess());
    EXPECT_EQ(r.GetMethodCode(), 0u);
    EXPECT_EQ(r.GetStatusCode(), 486);

    sip_msg q;
    q.AddIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "invite");
    EXPECT_EQ(q.GetTypeCode(), (1u << 24) | 0x10000u);
    EXPECT_TRUE(q.IsInvite());
    EXPECT_EQ(q.GetStatusCode(), 0);

    sip_msg noStatus;
    noStatus.AddIE(QZ_IE_SIP_RESPONSE_LINE_PROTVERSION, 0, "SIP/2.0");
    EXPECT_EQ(noStatus.GetTypeCode(), 0x20000u);
    sip_msg empty;
    EXPECT_EQ(empty.GetTypeCode(), 0u);
}

// The type is kept with the message: every way its start line changes must
// show in the next test, whatever the order the elements came in.
TEST(SipMsg, TypeCodeFollowsEveryStartLineChange) {
    constexpr uint32_t kInvite = (QZ_SIP_METHOD_INVITE << 24) | QZ_SIP_TYPE_REQUEST;
    constexpr uint32_t kBye = (QZ_SIP_METHOD_BYE << 24) | QZ_SIP_TYPE_REQUEST;
    sip_msg m;
    m.AddIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, "sip:a@h");
    EXPECT_EQ(m.GetTypeCode(), 0u);  // no method yet
    m.AddIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "INVITE");
    EXPECT_EQ(m.GetTypeCode(), kInvite);
    m.SetIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "BYE");
    EXPECT_TRUE(m.IsBye());
    m.PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "PUBLISH");
    EXPECT_TRUE(m.IsOtherMethod());
    m.DeleteIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0);
    EXPECT_EQ(m.GetTypeCode(), 0u);

    // A response built status first: no response until its version comes.
    sip_msg r;
    r.PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, "180");
    EXPECT_EQ(r.GetTypeCode(), 0u);
    r.PutIE(QZ_IE_SIP_RESPONSE_LINE_PROTVERSION, 0, "SIP/2.0");
    EXPECT_TRUE(r.IsRinging());
    r.SetIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, "200");
    EXPECT_EQ(r.GetStatusCode(), 200);
    r.DeleteIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0);
    EXPECT_EQ(r.GetTypeCode(), QZ_SIP_TYPE_RESPONSE);
    r.AddIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "BYE");  // a request line first now
    EXPECT_EQ(r.GetTypeCode(), kBye);

    sip_msg copy;
    copy.Copy(r);
    EXPECT_EQ(copy.GetTypeCode(), kBye);
    QZSIPEvent event;
    copy.Parse("SIP/2.0 486 Busy Here\r\nCall-ID: c\r\n\r\n", &event);
    EXPECT_TRUE(copy.IsClientError());
    copy.Parse("INVITE sip:a@h SIP/2.0\r\nCall-ID: c\r\n\r\n", &event);
    EXPECT_EQ(copy.GetTypeCode(), kInvite);
    copy.Parse("INVITE sip:a@h\r\n\r\n", &event);  // no start line: nothing kept
    EXPECT_EQ(copy.GetTypeCode(), 0u);
    r.Clear();
    EXPECT_EQ(r.GetTypeCode(), 0u);
    r.Copy(copy);
    EXPECT_EQ(r.GetTypeCode(), 0u);
}

// A copy is every element's leading values as they stand, then the Vias as
// CopyViasFrom gives them. Checked against those two steps done one by one,
// on Vias with gaps, values past the last Via and no Via at all.
TEST(SipMsg, CopyEqualsTheValuesThenTheVias) {
    constexpr uint32_t kViaParts[] = {7, 8, 9, 10, 11, 12, 40, 41};
    struct Value {
        uint32_t number;
        int index;
        const char* text;
    };
    const std::vector<std::vector<Value>> cases = {
        {{1, 0, "INVITE"}, {2, 0, "sip:a@h"}, {3, 0, "SIP/2.0"}, {7, 0, "SIP/2.0/UDP"},
         {8, 0, "h0"}, {8, 1, "h1"}, {8, 2, "h2"}, {9, 0, "z9hG4bK0"}, {9, 2, "z9hG4bK2"},
         {10, 1, "rport"}, {13, 0, "<sip:b@h>"}, {18, 0, "c"}, {43, 0, "X-A: 1"}},
        // Values past the Vias: the one just after them goes, later ones stay.
        {{4, 0, "SIP/2.0"}, {5, 0, "200"}, {6, 0, "OK"}, {8, 0, "h0"}, {9, 0, "b0"},
         {9, 1, "b1"}, {9, 2, "b2"}, {11, 0, "r0"}, {11, 1, "r1"}, {40, 1, "c1"}},
        // No Via address: every Via element goes, values or not.
        {{1, 0, "BYE"}, {7, 0, "SIP/2.0/UDP"}, {9, 0, "z9hG4bK"}, {41, 0, "t"}, {18, 0, "c"}},
        {{8, 1, "h1"}, {9, 1, "b1"}, {15, 0, "<sip:a@h>"}},  // a gap at the first Via
        {},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        sip_msg source;
        for (const Value& v : cases[c]) source.AddIE(v.number, v.index, v.text);
        source.SetAddresses(1, 2, 3, 4);
        sip_msg expected;
        for (int p = 0; p < source.GetIEListSize(); ++p) {
            const sip_ie* ie = source.GetIEAt(p);
            for (int i = 0; i < ie->GetValueCount(); ++i)
                expected.AddIE(ie->m_number, i, ie->GetValue(i));
            if (ie->GetValueCount() == 0) {  // the element comes along, empty
                expected.AddIE(ie->m_number, 1, "x");
                expected.DeleteIE(ie->m_number, 1);
            }
        }
        expected.CopyViasFrom(source);
        sip_msg copy;
        copy.AddIE(QZ_IE_SIP_FROM, 0, "gone");
        copy.Copy(source);
        ASSERT_EQ(copy.GetIEListSize(), expected.GetIEListSize());
        for (int p = 0; p < copy.GetIEListSize(); ++p) {
            const uint32_t n = copy.GetIEAt(p)->m_number;
            ASSERT_EQ(n, expected.GetIEAt(p)->m_number);
            for (int i = 0; i < QZ_SIP_IE_MAX_VALUES; ++i)
                EXPECT_EQ(Get(copy, n, i), Get(expected, n, i)) << n << " " << i;
        }
        if (source.GetIECount(QZ_IE_SIP_VIA_ADDRESS) == 0) {
            for (uint32_t n : kViaParts) EXPECT_EQ(copy.FindIE(n), nullptr) << n;
        }
        EXPECT_EQ(copy.GetTypeCode(), source.GetTypeCode());
        EXPECT_EQ(copy.m_srcPort, 2u);
        EXPECT_EQ(copy.m_dstAddr, 3u);
    }
}

TEST(SipMsg, StatusClasses) {
    struct Case {
        const char* status;
        bool provisional, success, redirect, client, server, global;
    } cases[] = {
        {"100", true, false, false, false, false, false},
        {"183", true, false, false, false, false, false},
        {"202", false, true, false, false, false, false},
        {"302", false, false, true, false, false, false},
        {"407", false, false, false, true, false, false},
        {"503", false, false, false, false, true, false},
        {"603", false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        sip_msg m;
        m.AddIE(4, 0, "SIP/2.0");
        m.AddIE(5, 0, c.status);
        EXPECT_EQ(m.IsProvisional(), c.provisional) << c.status;
        EXPECT_EQ(m.IsSuccess(), c.success) << c.status;
        EXPECT_EQ(m.IsRedirect(), c.redirect) << c.status;
        EXPECT_EQ(m.IsClientError(), c.client) << c.status;
        EXPECT_EQ(m.IsServerError(), c.server) << c.status;
        EXPECT_EQ(m.IsGlobalFailure(), c.global) << c.status;
    }
}

TEST(SipMsg, CEntriesCheckTheMessage) {
    sip_msg* m = nullptr;
    ASSERT_EQ(QZ_SIP_AllocMsg(&m), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(QZ_SIP_AddIE(m, QZ_IE_SIP_EXPIRES, 0, "60"), 0);
    EXPECT_EQ(QZ_SIP_SetIE(m, QZ_IE_SIP_EXPIRES, 0, "120"), 0);
    EXPECT_EQ(SipPutIE(m, QZ_IE_SIP_EXPIRES, 1, "5"), 0);
    char buf[8];
    int32_t len = sizeof buf;
    EXPECT_EQ(QZ_SIP_GetIE(m, QZ_IE_SIP_EXPIRES, 0, buf, &len), 0);
    EXPECT_STREQ(buf, "120");
    EXPECT_EQ(QZ_SIP_DeleteIE(m, QZ_IE_SIP_EXPIRES, 0), 0);
    EXPECT_EQ(QZ_SIP_FreeMsg(m), 0);
    EXPECT_EQ(QZ_SIP_FreeMsg(nullptr), -1);
    EXPECT_EQ(QZ_SIP_AddIE(nullptr, 1, 0, "x"), QZ_SIP_ERR_NULL_HANDLE);
    EXPECT_EQ(QZ_SIP_DeleteIE(nullptr, 1, 0), QZ_SIP_ERR_NULL_HANDLE);
    EXPECT_EQ(QZ_SIP_SetIE(nullptr, 1, 0, "x"), QZ_SIP_ERR_NULL_HANDLE);
    EXPECT_EQ(QZ_SIP_GetIE(nullptr, 1, 0, buf, &len), QZ_SIP_ERR_NULL_HANDLE);
    EXPECT_EQ(SipPutIE(nullptr, 1, 0, "x"), QZ_SIP_ERR_NULL_HANDLE);
}

}  // namespace

namespace {

using namespace QZSIPAPI;

// Values are views into the parsed text or the message's store: they must
// survive the caller's buffer, copies of a message onto itself, a value set
// from a view of itself, and a message updated for ever must stay bounded.
TEST(SipMsgStorage, ValuesOutliveTheCallersTextAndStayBounded) {
    sip_msg m;
    {
        std::string text = "OPTIONS sip:a@h SIP/2.0\r\nCall-ID: kept@h\r\n\r\n";
        QZSIPEvent event;
        m.Parse(std::string_view(text), &event);
        text.assign(text.size(), 'x');
    }
    EXPECT_EQ("kept", m.IEValue(QZ_IE_SIP_CALLID));
    {
        std::string value = "<sip:b@h>";
        m.AddIE(QZ_IE_SIP_CONTACT, 0, value);
        value.assign(value.size(), 'y');
    }
    EXPECT_EQ("<sip:b@h>", m.IEValue(QZ_IE_SIP_CONTACT));
    // A view of the value being replaced, and of another element.
    m.SetIE(QZ_IE_SIP_CONTACT, 0, m.IEValue(QZ_IE_SIP_CONTACT).substr(1, 7));
    EXPECT_EQ("sip:b@h", m.IEValue(QZ_IE_SIP_CONTACT));
    EXPECT_TRUE(m.CopyIEFromAs(m, QZ_IE_SIP_CALLID, 0, QZ_IE_SIP_CALLID, 3));
    EXPECT_EQ("kept", m.IEValue(QZ_IE_SIP_CALLID, 3));

    const std::string big(200, 'z');
    for (int i = 0; i < 200000; ++i) m.PutIE(QZ_IE_SIP_USER_AGENT, 0, big + std::to_string(i));
    EXPECT_EQ(big + "199999", m.IEValue(QZ_IE_SIP_USER_AGENT));
    EXPECT_LT(m.StoredBytes(), 1u << 20);
    EXPECT_EQ("sip:b@h", m.IEValue(QZ_IE_SIP_CONTACT));
    EXPECT_EQ("kept", m.IEValue(QZ_IE_SIP_CALLID));

    sip_msg copy;
    copy.Copy(m);
    m.Clear();
    EXPECT_EQ("kept", copy.IEValue(QZ_IE_SIP_CALLID));
    EXPECT_EQ(big + "199999", copy.IEValue(QZ_IE_SIP_USER_AGENT));
}

// One message parsed again and again, with elements removed and added in
// between: each text's look-ups find its own elements only, never one the
// element's place held in an earlier text.
TEST(SipMsgStorage, AParsedAgainMessageFindsOnlyTheNewElements) {
    const std::string texts[] = {
        "INVITE sip:a@h SIP/2.0\r\nVia: SIP/2.0/UDP h:5060;branch=z9hG4bK1\r\n"
        "To: <sip:a@h>\r\nFrom: <sip:b@h>;tag=1\r\nCall-ID: c1\r\nCSeq: 1 INVITE\r\n"
        "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n",
        "SIP/2.0 200 OK\r\nCall-ID: c2\r\nContact: <sip:b@h>\r\nUser-Agent: u\r\n\r\n",
        "BYE sip:a@h SIP/2.0\r\nCSeq: 2 BYE\r\nCall-ID: c3\r\n\r\n",
    };
    constexpr uint32_t kNumbers[] = {1, 2, 4, 5, 7, 8, 9, 13, 15, 16, 18, 19, 20, 22, 24, 25};
    sip_msg m;
    for (int round = 0; round < 6; ++round) {
        const std::string& text = texts[round % 3];
        QZSIPEvent event;
        m.Parse(text.c_str(), &event);
        if (round == 3) {
            m.DeleteIE(QZ_IE_SIP_CALLID, 0);  // a spare element for the next one
            m.AddIE(QZ_IE_SIP_EXPIRES, 0, "60");
        }
        sip_msg fresh;
        fresh.Parse(text.c_str(), &event);
        if (round == 3) {
            fresh.DeleteIE(QZ_IE_SIP_CALLID, 0);
            fresh.AddIE(QZ_IE_SIP_EXPIRES, 0, "60");
        }
        for (uint32_t n : kNumbers) {
            SCOPED_TRACE(std::to_string(round) + " " + std::to_string(n));
            EXPECT_EQ(m.FindIE(n) != nullptr, fresh.FindIE(n) != nullptr);
            EXPECT_EQ(m.IEValue(n), fresh.IEValue(n));
        }
        EXPECT_EQ(m.GetIEListSize(), fresh.GetIEListSize());
        EXPECT_EQ(m.GetTypeCode(), fresh.GetTypeCode());
    }
}

// A message gets its element index with its first element: one that never
// had one (most of a dialog's) reads as empty everywhere, copies to and from
// it behave as for any message, and an index or value block an ended message
// leaves to the next one brings nothing of the old values along.
TEST(SipMsgStorage, UnusedMessagesReadAsEmptyAndCopyLikeAnyOther) {
    constexpr uint32_t kOutsideTheIndex = 1000;  // found by search, not by slot
    sip_msg empty;
    EXPECT_EQ(0, empty.GetIEListSize());
    EXPECT_EQ(nullptr, empty.FindIE(QZ_IE_SIP_CALLID));
    EXPECT_EQ(nullptr, empty.FindIE(kOutsideTheIndex));
    EXPECT_TRUE(empty.IEValue(QZ_IE_SIP_TO).empty());
    EXPECT_EQ(0u, empty.GetTypeCode());
    EXPECT_EQ(QZ_SIP_ERR_IE_MISSING, empty.DeleteIE(QZ_IE_SIP_TO, 0));
    std::string out = "unchanged";
    EXPECT_EQ(-1, empty.Encode(out));

    sip_msg filled;
    filled.AddIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "INVITE");
    filled.AddIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    filled.AddIE(QZ_IE_SIP_VIA_ADDRESS, 0, "h");
    filled.AddIE(QZ_IE_SIP_CALLID, 0, "c@h");
    filled.SetAddresses(1, 2, 3, 4);
    sip_msg target;
    target.Copy(empty);  // empty onto empty: still no index
    EXPECT_EQ(0, target.GetIEListSize());
    target.Copy(filled);
    EXPECT_TRUE(target.IsInvite());
    EXPECT_EQ("h", target.IEValue(QZ_IE_SIP_VIA_ADDRESS));
    target.Copy(empty);  // the copy of an empty message empties it
    EXPECT_EQ(0, target.GetIEListSize());
    EXPECT_EQ(nullptr, target.FindIE(QZ_IE_SIP_CALLID));
    EXPECT_EQ(0u, target.m_srcAddr);
    filled.CopyViasFrom(empty);
    EXPECT_EQ(nullptr, filled.FindIE(QZ_IE_SIP_VIA_ADDRESS));
    EXPECT_EQ("c@h", filled.IEValue(QZ_IE_SIP_CALLID));

    // More elements than the index holds in place, some outside the index.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            sip_msg ended;
            for (uint32_t n = 1; n < 120; ++n) ended.AddIE(n, 0, "old" + std::to_string(n));
            ended.AddIE(kOutsideTheIndex, 0, "old");
            ended.AddIE(QZ_IE_SIP_CALLID, 5, std::string(5000, 'o'));  // a block of its own
        }
        sip_msg next;
        EXPECT_EQ(nullptr, next.FindIE(QZ_IE_SIP_CALLID));
        next.AddIE(QZ_IE_SIP_TO, 0, "<sip:new@h>");
        EXPECT_EQ(1, next.GetIEListSize());
        for (uint32_t n = 1; n < 120; ++n) {
            if (n == QZ_IE_SIP_TO) continue;
            EXPECT_EQ(nullptr, next.FindIE(n)) << n;
        }
        EXPECT_EQ(nullptr, next.FindIE(kOutsideTheIndex));
        EXPECT_EQ("<sip:new@h>", next.IEValue(QZ_IE_SIP_TO));
        EXPECT_EQ("c@h", filled.IEValue(QZ_IE_SIP_CALLID));  // a live message keeps its own
    }
}

}  // namespace
