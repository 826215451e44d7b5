// The SIP text writer: start lines, header order and full names, Via
// parameters, credentials with the digest computed (RFC 2617 3.5), bodies
// and their framing, and extra lines from the application.

#include <gtest/gtest.h>

#include <string>

#include "sipstack/sip_msg.h"

namespace {

using namespace QZSIPAPI;

void Minimal(sip_msg& m) {
    m.AddIE(1, 0, "OPTIONS");
    m.AddIE(2, 0, "sip:b@192.0.2.5");
    m.AddIE(3, 0, "SIP/2.0");
    m.AddIE(7, 0, "SIP/2.0/UDP");
    m.AddIE(8, 0, "192.0.2.1:5060");
    m.AddIE(9, 0, "z9hG4bK1");
    m.AddIE(13, 0, "<sip:b@192.0.2.5>");
    m.AddIE(15, 0, "<sip:a@192.0.2.1>");
    m.AddIE(16, 0, "77");
    m.AddIE(18, 0, "abc");
    m.AddIE(17, 0, "192.0.2.1");
    m.AddIE(24, 0, "1");
    m.AddIE(25, 0, "OPTIONS");
}

// The message is not const because encoding can store computed credentials in it. An EXPECT is
// used since an ASSERT cannot leave a function that returns a value; after a failure the caller
// still gets whatever was written.
std::string Encode(sip_msg& m) {
    std::string out;
    EXPECT_EQ(m.Encode(out), 0);
    return out;
}

TEST(SipEncode, MinimalRequest) {
    sip_msg m;
    Minimal(m);
    EXPECT_EQ(Encode(m),
              "OPTIONS sip:b@192.0.2.5 SIP/2.0\r\n"
              "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK1\r\n"
              "To: <sip:b@192.0.2.5>\r\n"
              "From: <sip:a@192.0.2.1>;tag=77\r\n"
              "Call-ID: abc@192.0.2.1\r\n"
              "CSeq: 1 OPTIONS\r\n"
              "Content-Length: 0\r\n\r\n");
}

TEST(SipEncode, StartLineNeedsAllThreeParts) {
    sip_msg m;
    Minimal(m);
    // Without the version the request line is incomplete and encoding fails as a whole with -1,
    // instead of writing a damaged first line.
    m.DeleteIE(3, 0);
    std::string out;
    EXPECT_EQ(m.Encode(out), -1);
    sip_msg r;
    // A response needs only its three status line parts. No other header is required, and
    // Content-Length is still written as 0.
    r.AddIE(4, 0, "SIP/2.0");
    r.AddIE(5, 0, "200");
    r.AddIE(6, 0, "OK");
    EXPECT_EQ(Encode(r), "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n");
}

// Several values are written in one of two ways: the methods of 23 are joined with ", " in a
// single line, while each value of 27 gets a Route line of its own. The check looks for the line
// anywhere in the text; the order is tested separately.
TEST(SipEncode, HeaderLines) {
    struct Case {
        uint32_t number;
        std::vector<const char*> values;
        const char* line;
    } cases[] = {
        {23, {"INVITE", "ACK", "BYE"}, "Allow: INVITE, ACK, BYE\r\n"},
        {21, {"3600"}, "Expires: 3600\r\n"},
        {27, {"<sip:p1;lr>", "<sip:p2;lr>"}, "Route: <sip:p1;lr>\r\nRoute: <sip:p2;lr>\r\n"},
        {26, {"<sip:r;lr>"}, "Record-Route: <sip:r;lr>\r\n"},
        {19, {"<sip:a@h>"}, "Contact: <sip:a@h>\r\n"},
        {20, {"70"}, "Max-Forwards: 70\r\n"},
        {22, {"UA/1"}, "User-Agent: UA/1\r\n"},
        {28, {"<sip:c@h>"}, "Refer-To: <sip:c@h>\r\n"},
        {29, {"<sip:d@h>"}, "Referred-By: <sip:d@h>\r\n"},
        {30, {"refer"}, "Event: refer\r\n"},
        {31, {"active"}, "Subscription-State: active\r\n"},
        {32, {"application/sdp"}, "Accept: application/sdp\r\n"},
        {35, {"Sat, 13 Nov 2010 23:29:00 GMT"}, "Date: Sat, 13 Nov 2010 23:29:00 GMT\r\n"},
        {36, {"en"}, "Accept-Language: en\r\n"},
        {37, {"replaces"}, "Supported: replaces\r\n"},
        {38, {"a;to-tag=b;from-tag=c"}, "Replaces: a;to-tag=b;from-tag=c\r\n"},
        {39, {"SIP;cause=200"}, "Reason: SIP;cause=200\r\n"},
        {129, {"application/sdp"}, "Content-Type: application/sdp\r\n"},
    };
    for (const Case& c : cases) {
        sip_msg m;
        Minimal(m);
        for (size_t i = 0; i < c.values.size(); ++i) m.AddIE(c.number, static_cast<int>(i), c.values[i]);
        EXPECT_NE(Encode(m).find(c.line), std::string::npos) << c.line;
    }
}

TEST(SipEncode, HeaderOrderFollowsElementNumbers) {
    sip_msg m;
    Minimal(m);
    // The elements are added out of order on purpose. Number 20 comes last here but must be
    // written between 19 and the CSeq of 24 and 25. Element 42 holds two lines in one value, which
    // have to appear between 37 and 129.
    m.AddIE(129, 0, "text/plain");
    m.AddIE(37, 0, "timer");
    m.AddIE(19, 0, "<sip:a@h>");
    m.AddIE(42, 0, "X-One: 1\nX-Two: 2");
    m.AddIE(20, 0, "70");
    const std::string out = Encode(m);
    const char* order[] = {"Via:", "To:", "From:", "Call-ID:", "Contact:", "Max-Forwards:",
                           "CSeq:", "Supported:", "X-One:", "X-Two:", "Content-Type:",
                           "Content-Length:"};
    // Starting at 0 works for the first name as well, because the request line stands before
    // "Via:" and makes its position greater than 0.
    size_t last = 0;
    for (const char* name : order) {
        const size_t at = out.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
}

TEST(SipEncode, GroupsNeedTheirTrigger) {
    sip_msg m;
    Minimal(m);
    // Only the element that triggers the group is removed. The Via address and branch and the CSeq
    // number are still set, but without 7 and 25 they must not produce half a header. The realm
    // added below is likewise not enough for an Authorization line.
    m.DeleteIE(7, 0);
    m.DeleteIE(25, 0);
    m.AddIE(114, 0, "realm");
    const std::string out = Encode(m);
    EXPECT_EQ(out.find("Via:"), std::string::npos);
    EXPECT_EQ(out.find("CSeq:"), std::string::npos);
    EXPECT_EQ(out.find("Authorization:"), std::string::npos);
}

TEST(SipEncode, ViaParameters) {
    sip_msg m;
    Minimal(m);
    // The second Via gets all its parameters but no protocol. The writer fixes the order itself:
    // 40 is added before 12 but comes out first, right after the address. Elements 10, 11, 12 and
    // 40 hold the whole "name=value" text, while 9 holds the bare branch value and gets "branch="
    // from the writer.
    m.AddIE(8, 1, "192.0.2.2");
    m.AddIE(9, 1, "z9hG4bK2");
    m.AddIE(10, 1, "rport=5070");
    m.AddIE(11, 1, "received=10.0.0.1");
    m.AddIE(40, 1, "cid=1");
    m.AddIE(12, 1, "maddr=224.0.0.1");
    const std::string out = Encode(m);
    EXPECT_NE(out.find("Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK1\r\n"), std::string::npos);
    // The empty protocol of the second Via is written as UDP.
    EXPECT_NE(out.find("Via: SIP/2.0/UDP 192.0.2.2;cid=1;branch=z9hG4bK2;rport=5070;"
                       "received=10.0.0.1;maddr=224.0.0.1\r\n"),
              std::string::npos)
        << out;
}

TEST(SipEncode, ExtraLinesCannotEndTheHeaderPart) {
    sip_msg m;
    Minimal(m);
    // An empty line ends the header part, so everything after it would be read as body. The writer
    // drops the empty line here and writes "X-A:   a  b" as "X-A: a b". The line with a lone
    // carriage return inside is left out entirely, as a receiver might take that character for a
    // line end.
    m.AddIE(42, 0, "X-A:   a  b\r\n\r\nX-B: b\nBad\rLine: 1\n");
    const std::string out = Encode(m);
    EXPECT_NE(out.find("CSeq: 1 OPTIONS\r\nX-A: a b\r\nX-B: b\r\nContent-Length: 0\r\n\r\n"),
              std::string::npos)
        << out;
}

TEST(SipEncode, Challenge) {
    sip_msg m;
    m.AddIE(4, 0, "SIP/2.0");
    m.AddIE(5, 0, "407");
    m.AddIE(6, 0, "Proxy Authentication Required");
    // The challenge elements are added in another order than they are written: realm, nonce, qop
    // and algorithm follow the scheme whatever the order of the calls.
    m.AddIE(69, 0, "Digest");
    m.AddIE(65, 0, "a.b");
    m.AddIE(66, 0, "n");
    m.AddIE(70, 0, "auth");
    m.AddIE(67, 0, "MD5");
    m.AddIE(101, 0, "Digest");  // no realm or nonce: not written
    EXPECT_NE(Encode(m).find("Proxy-Authenticate: Digest realm=\"a.b\", nonce=\"n\", "
                             "qop=\"auth\", algorithm=\"MD5\"\r\n"),
              std::string::npos);
    EXPECT_EQ(Encode(m).find("WWW-Authenticate"), std::string::npos);
}

// The values of the worked example in RFC 2617, so the expected response is known from outside
// this code. GET and the path go into the digest and cannot be changed without changing the
// result. The SIP version does not; it is there because the request line needs three parts.
void Rfc2617(sip_msg& m) {
    m.AddIE(1, 0, "GET");
    m.AddIE(2, 0, "/dir/index.html");
    m.AddIE(3, 0, "SIP/2.0");
    m.AddIE(119, 0, "Digest");
    m.AddIE(113, 0, "Mufasa");
    m.AddIE(114, 0, "testrealm@host.com");
    m.AddIE(115, 0, "dcd98b7102dd2f0e8b11d0f600bfb0c093");
    m.AddIE(116, 0, "/dir/index.html");
    m.AddIE(125, 0, "auth");
    // The count is given as a plain "1" and written as eight digits, 00000001. The digest is
    // computed over that long form, so the response would not match if the short one were used.
    m.AddIE(124, 0, "1");
    m.AddIE(123, 0, "0a4f113b");
    m.AddIE(118, 0, "5ccc069c403ebaf9f0171e9517f40e41");
    m.AddIE(120, 0, "Circle Of Life");
}

TEST(SipEncode, Rfc2617ExampleThroughTheWriter) {
    sip_msg m;
    Rfc2617(m);
    const std::string out = Encode(m);
    EXPECT_NE(out.find("Authorization: Digest username=\"Mufasa\",realm=\"testrealm@host.com\","
                       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",uri=\"/dir/index.html\","
                       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\",nc=00000001,qop=\"auth\","
                       "cnonce=\"0a4f113b\",response=\"6629fae49393a05397450978507c4ef1\"\r\n"),
              std::string::npos)
        << out;
    // The computed response is also stored in the message, where it can be read after encoding.
    EXPECT_EQ(m.IEValue(121), "6629fae49393a05397450978507c4ef1");
    // The password is an input of the digest only and must not reach the text, neither as a value
    // nor under a parameter name.
    EXPECT_EQ(out.find("Circle Of Life"), std::string::npos);
    EXPECT_EQ(out.find("password"), std::string::npos);
}

TEST(SipEncode, NewCnonceIsKeptForRetransmission) {
    sip_msg m;
    // A qop is given but neither a cnonce nor a count, so the writer has to supply both: 32 lower
    // case hex digits in 91 and 00000001 in 92.
    m.AddIE(1, 0, "REGISTER");
    m.AddIE(2, 0, "sip:h");
    m.AddIE(3, 0, "SIP/2.0");
    m.AddIE(87, 0, "Digest");
    m.AddIE(81, 0, "alice");
    m.AddIE(82, 0, "h");
    m.AddIE(83, 0, "n");
    m.AddIE(84, 0, "sip:h");
    m.AddIE(93, 0, "auth");
    m.AddIE(88, 0, "secret");
    const std::string first = Encode(m);
    // Must be read after the first Encode, which is what puts it into the message.
    const std::string cnonce(m.IEValue(91));
    ASSERT_EQ(cnonce.size(), 32u);
    EXPECT_EQ(cnonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(m.IEValue(92), "00000001");
    EXPECT_NE(first.find(",nc=00000001,qop=\"auth\",cnonce=\"" + cnonce + "\",response="),
              std::string::npos)
        << first;
    // The retransmission repeats the cnonce, the count and so the response.
    const std::string response(m.IEValue(89));
    // The second Encode finds the stored cnonce and count and uses them again. A new cnonce or a
    // count of 2 would change the response and make the repeat differ from the first text.
    EXPECT_EQ(Encode(m), first);
    EXPECT_EQ(m.IEValue(89), response);
    EXPECT_EQ(first.find("secret"), std::string::npos);
}

TEST(SipEncode, NonceCountWithoutQop) {
    sip_msg m;
    Rfc2617(m);
    // With no qop the cnonce has no part in the digest, so the writer must not invent one or store
    // it in 123. The given count is still written, as 00000002, directly before the response.
    m.DeleteIE(125, 0);
    m.DeleteIE(123, 0);
    m.PutIE(124, 0, "2");
    const std::string out = Encode(m);
    EXPECT_NE(out.find(",nc=00000002,response=\""), std::string::npos) << out;
    EXPECT_EQ(out.find("cnonce"), std::string::npos);
    EXPECT_FALSE(m.HasIEValue(123, 0));
}

// The lengths count the line ends the writer adds: "Signal=5" and "Duration=160" are 8 and 12
// characters, each with two more for the line end, which gives 24. The plain text of 808 and the
// document of 816 are written as given, with nothing added. A duration without a signal makes no
// body, so the last case has length 0 and no Content-Type.
TEST(SipEncode, Bodies) {
    struct Case {
        std::vector<std::pair<uint32_t, const char*>> elements;
        const char* tail;
    } cases[] = {
        {{{808, "Hello World"}},
         "Content-Type: text/plain\r\nContent-Length: 11\r\n\r\nHello World"},
        {{{768, "5"}, {769, "160"}},
         "Content-Type: application/dtmf-relay\r\nContent-Length: 24\r\n\r\n"
         "Signal=5\r\nDuration=160\r\n"},
        {{{784, "yes"}, {786, "1/0"}},
         "Content-Type: application/simple-message-summary\r\nContent-Length: 43\r\n\r\n"
         "Messages-Waiting: yes\r\nVoice-Message: 1/0\r\n"},
        {{{800, "SIP/2.0"}, {801, "200"}, {802, "OK"}},
         "Content-Type: message/sipfrag;version=2.0\r\nContent-Length: 16\r\n\r\nSIP/2.0 200 OK\r\n"},
        {{{816, "<p/>\r\n"}}, "Content-Type: application/pidf+xml\r\nContent-Length: 6\r\n\r\n<p/>\r\n"},
        // A second body group would break the framing: only the first is written.
        {{{768, "1"}, {808, "x"}},
         "Content-Type: application/dtmf-relay\r\nContent-Length: 10\r\n\r\nSignal=1\r\n"},
        {{{769, "160"}}, "Content-Length: 0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        sip_msg m;
        Minimal(m);
        for (const auto& [n, v] : c.elements) m.AddIE(n, 0, v);
        const std::string out = Encode(m);
        // Has to stop the test, because a text shorter than the tail would make the subtraction
        // below wrap around and substr throw.
        ASSERT_GE(out.size(), strlen(c.tail));
        EXPECT_EQ(out.substr(out.size() - strlen(c.tail)), c.tail);
        // The first and last place found are the same only if the header occurs once. Two lengths
        // would leave the receiver unsure where the message ends.
        EXPECT_EQ(out.find("Content-Length"), out.rfind("Content-Length")) << out;
    }
}

TEST(SipEncode, SdpBodyUsesTheGivenContentType) {
    sip_msg m;
    Minimal(m);
    m.AddIE(129, 0, "application/sdp");
    // One variable is passed to all the calls by reference, so it has to live outside the loop to
    // carry its value from line to line. The lines must be parsed in the order of an SDP body.
    int kind = 0;
    for (const char* line : {"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1",
                             "t=0 0", "m=audio 4000 RTP/AVP 0", "a=rtpmap:0 PCMU/8000"})
        m.ParseSdpLine(line, nullptr, kind);
    const std::string out = Encode(m);
    // The type set in 129 must be the only one; the writer may not add another for the body. The
    // length of 109 is the seven lines with two characters of line end each: 5 + 26 + 5 + 20 + 7 +
    // 24 + 22.
    EXPECT_EQ(out.find("Content-Type"), out.rfind("Content-Type"));
    EXPECT_NE(out.find("Content-Type: application/sdp\r\nContent-Length: 109\r\n\r\nv=0\r\n"),
              std::string::npos)
        << out;
    // Without the connection line the SDP cannot be written: no body at all.
    m.DeleteIE(641, 0);
    EXPECT_NE(Encode(m).find("Content-Length: 0\r\n\r\n"), std::string::npos);
}

}  // namespace
