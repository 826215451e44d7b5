// The SIP text parser: start lines, the header table with compact names,
// Via, From and To, credentials, the body rule and the returned position.
// Each case is a message text and the elements it must (or must not) give.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sipstack/sip_msg.h"
#include "support/sip_samples.h"

namespace {

using namespace QZSIPAPI;

using qztest::Crlf;

// Names one stored value by element number and position, with the text it must hold. Table turns a
// nullptr value into a check that the element is absent. OtherBodies compares the value directly,
// so its rows must give real text: comparing a string with a null char pointer is undefined.
struct Expect {
    // Most rows write the element number out rather than using its QZ_IE_ name, which ties them to
    // the numbers themselves.
    uint32_t number;
    // Counts from 0. For Via elements it is the position of the Via, so a second Via without a
    // branch leaves element 9 empty at index 1 and nothing moves up.
    int index;
    const char* value;  // nullptr: no value there
};

struct Case {
    const char* name;
    std::string text;
    // Event code Parse must report: 0x5700 in the request rows, 0x5701 in the status rows, 0x5703
    // for text that is not SIP, and 0 where a SIP-like start line is refused.
    uint32_t code;
    // For a response this is the status code itself, such as 180. For a request it is a method
    // number in the top byte: INVITE is 1u << 24 and OPTIONS is 6u << 24, or 0x06000000. A refused
    // start line gives 0.
    uint32_t type;
    // Just the listed elements are checked. A value that must not appear needs its own nullptr
    // entry, because extra elements do not fail a row.
    std::vector<Expect> expects;
};

// Start line shared by the header rows, which is why they expect type 6u << 24. It has no empty
// line after it, so each row adds its headers and the final "\n\n" itself.
const std::string kHead = "OPTIONS sip:b@192.0.2.5 SIP/2.0\n";

// Rows fix how a header is split. The tag leaves the From text: "<sip:bob@h>;tag=88;x=1" gives
// "<sip:bob@h>;x=1" in 15 and "88" in 16. Call-ID is cut at "@", giving "abc" in 18 and
// "host.example" in 17. A branch is stored as its bare value, while rport, received and maddr keep
// their names, as in "rport=5070". Runs of blanks in a header or reason phrase shrink to one, even
// inside quotes.
std::vector<Case> Cases() {
    // Repeated headers follow different rules. Route lines add up, but a second Allow, Expires or
    // To line changes nothing. A second challenge fills only elements the first left empty, unless
    // the first uses an algorithm that cannot be answered. Then the MD5 one replaces it whole, so
    // the old opaque in 100 must be gone too. WWW-Authenticate elements lie 32 above those of
    // Proxy-Authenticate: realm is 97 against 65, nonce 98 against 66. A refused start line does
    // not stop the headers: "SIP/2.0 200" still yields its Call-ID.
    return {
        {"status line", Crlf("SIP/2.0 180 Ringing\n\n"), 0x5701, 180,
         {{4, 0, "SIP/2.0"}, {5, 0, "180"}, {6, 0, "Ringing"}}},
        {"reason phrase keeps its blanks", Crlf("SIP/2.0 486 Busy   Here\n\n"), 0x5701, 486,
         {{6, 0, "Busy Here"}}},
        {"status without reason", Crlf("SIP/2.0 200\nCall-ID: x\n\n"), 0, 0,
         {{4, 0, nullptr}, {18, 0, "x"}}},
        {"status of four digits", Crlf("SIP/2.0 4296 OK\n\n"), 0, 0, {{5, 0, nullptr}}},
        {"status out of range", Crlf("SIP/2.0 099 Odd\n\n"), 0, 0, {{5, 0, nullptr}}},
        {"negative status", Crlf("SIP/2.0 -1 Odd\n\n"), 0, 0, {{5, 0, nullptr}}},
        {"lower-case request", Crlf("invite sip:192.0.2.5 SIP/2.0\n\n"), 0x5700, 1u << 24,
         {{1, 0, "invite"}, {2, 0, "sip:192.0.2.5"}, {3, 0, "SIP/2.0"}}},
        {"other method", Crlf("PUBLISH sip:x SIP/2.0\n\n"), 0x5700, 12u << 24, {{1, 0, "PUBLISH"}}},
        {"request without version", Crlf("BYE sip:x@SIP/2.0\n\n"), 0, 0, {{1, 0, nullptr}}},
        {"not SIP", "HELLO world\r\nmore\r\n", 0x5703, 19,
         {{2304, 0, "HELLO world\r\nmore\r\n"}}},
        {"compact Via", Crlf(kHead + "v: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK77;rport\n"
                                     "Via: SIP/2.0/TCP h2;received=10.0.0.1;maddr=224.0.0.1\n\n"),
         0x5700, 6u << 24,
         {{7, 0, "SIP/2.0/UDP"}, {8, 0, "192.0.2.1:5060"}, {9, 0, "z9hG4bK77"}, {10, 0, "rport"},
          {7, 1, "SIP/2.0/TCP"}, {8, 1, "h2"}, {11, 1, "received=10.0.0.1"},
          {12, 1, "maddr=224.0.0.1"}, {9, 1, nullptr}, {10, 1, nullptr}}},
        {"Via hosts that look like parameters",
         Crlf(kHead + "Via: SIP/2.0/UDP decide.branch-rport.example;cid=7;x-route-tag=\"t\";branch=z9hG4bKq\n\n"),
         0x5700, 6u << 24,
         {{8, 0, "decide.branch-rport.example"}, {40, 0, "cid=7"}, {41, 0, "x-route-tag=\"t\""},
          {9, 0, "z9hG4bKq"}, {10, 0, nullptr}}},
        {"comma-joined Vias", Crlf(kHead + "Via: SIP/2.0/UDP a;branch=z9hG4bK1, SIP/2.0/UDP b:5070;branch=z9hG4bK2;rport=5070\n\n"),
         0x5700, 6u << 24,
         {{8, 0, "a"}, {9, 0, "z9hG4bK1"}, {8, 1, "b:5070"}, {9, 1, "z9hG4bK2"},
          {10, 1, "rport=5070"}}},
        // RFC 3261 25.1: LWS around HCOLON and the "/" of sent-protocol, and
        // around the colon of sent-by.
        {"LWS around colons and slashes",
         Crlf(kHead + "Via  :  SIP / 2.0 / UDP host : 5062 ; branch = z9hG4bKs ; rport\n\n"),
         0x5700, 6u << 24,
         {{7, 0, "SIP/2.0/UDP"}, {8, 0, "host:5062"}, {9, 0, "z9hG4bKs"}, {10, 0, "rport"}}},
        // RFC 3261 7.3.1: a line that starts with SP or HTAB continues the header.
        {"folded headers",
         Crlf(kHead + "Via: SIP/2.0/UDP\n   pbx:5060\n\t;branch=z9hG4bKf\nSubject: a\n b\n"
                      "From: \"Folded\"\n <sip:a@h>\n  ;tag=3\nCSeq: 4\n OPTIONS\n\n"),
         0x5700, 6u << 24,
         {{8, 0, "pbx:5060"}, {9, 0, "z9hG4bKf"}, {15, 0, "\"Folded\" <sip:a@h>"}, {16, 0, "3"},
          {24, 0, "4"}, {25, 0, "OPTIONS"}}},
        {"mixed-case and compact names",
         Crlf(kHead + "V: SIP/2.0/UDP h;BRANCH=z9hG4bKc\nF: <sip:a@h>;TaG=1\nT: sip:b@h\n"
                      "I: id@x\ncSeQ: 2 OPTIONS\nL: 0\n\n"),
         0x5700, 6u << 24,
         {{9, 0, "z9hG4bKc"}, {16, 0, "1"}, {13, 0, "sip:b@h"}, {18, 0, "id"}, {24, 0, "2"},
          {130, 0, "0"}}},
        // Quoted display names may hold "<", ">", ";", "," and escaped quotes.
        {"quoted display name with escapes",
         Crlf(kHead + "From: \"x;tag=no \\\"<sip:evil@h>\\\" ,\" <sip:%61lice@h;lr>;tag=good\n\n"),
         0x5700, 6u << 24,
         {{15, 0, "\"x;tag=no \\\"<sip:evil@h>\\\" ,\" <sip:%61lice@h;lr>"}, {16, 0, "good"}}},
        {"parameters without values and comma-joined Allow",
         Crlf(kHead + "Via: SIP/2.0/UDP h;rport;branch=z9hG4bKp;lr\nAllow: INVITE ,ACK,, BYE\n\n"),
         0x5700, 6u << 24,
         {{10, 0, "rport"}, {9, 0, "z9hG4bKp"}, {23, 0, "INVITE"}, {23, 1, "ACK"}, {23, 2, "BYE"},
          {23, 3, nullptr}}},
        {"Via with an unknown parameter first",
         Crlf(kHead + "Via: SIP/2.0/UDP h;ttl=16;branch=z9hG4bKt\n\n"), 0x5700, 6u << 24,
         {{9, 0, "z9hG4bKt"}}},
        // A refused Via ends the list: the next one must not become the top.
        {"Via without sent-by", Crlf(kHead + "Via: SIP/2.0/UDP\nVia: SIP/2.0/UDP h\n\n"), 0x5700,
         6u << 24, {{7, 0, nullptr}, {8, 0, nullptr}}},
        {"From with tag and more parameters",
         Crlf(kHead + "From: \"Bob B\" <sip:bob@h>;tag=88;x=1\n\n"), 0x5700, 6u << 24,
         {{15, 0, "\"Bob B\" <sip:bob@h>;x=1"}, {16, 0, "88"}}},
        {"tag found only as a parameter",
         Crlf(kHead + "From: <sip:a@h>;x-stage=1;tag=abc\nTo: <sip:b@h>;xtag=1\n\n"), 0x5700,
         6u << 24, {{16, 0, "abc"}, {13, 0, "<sip:b@h>;xtag=1"}, {14, 0, nullptr}}},
        {"a second To gives no tag to the first", Crlf(kHead + "To: <sip:b@h>\nt: <sip:c@h>;tag=9\n\n"),
         0x5700, 6u << 24, {{13, 0, "<sip:b@h>"}, {14, 0, nullptr}}},
        // RFC 3261 20.20: after an addr-spec every ';' starts a header parameter.
        {"bare From: the tag is a header parameter", Crlf(kHead + "From: sip:a@h;tag=1\n\n"),
         0x5700, 6u << 24, {{15, 0, "sip:a@h"}, {16, 0, "1"}}},
        {"From with a tel URI", Crlf(kHead + "From: <tel:123>;tag=1\nt: <sip:b@h>;TAG=9\n\n"),
         0x5700, 6u << 24, {{15, 0, "<tel:123>"}, {16, 0, "1"}, {14, 0, "9"}}},
        {"Call-ID", Crlf(kHead + "i: abc@host.example\nCSeq: 7 OPTIONS\n\n"), 0x5700, 6u << 24,
         {{18, 0, "abc"}, {17, 0, "host.example"}, {24, 0, "7"}, {25, 0, "OPTIONS"}}},
        {"Call-ID without host", Crlf(kHead + "Call-ID: abc\n\n"), 0x5700, 6u << 24,
         {{18, 0, "abc"}, {17, 0, nullptr}}},
        {"Routes in order", Crlf(kHead + "Route: <sip:p1;lr>, <sip:p2;lr>\nRoute: <sip:p3;lr>\n"
                                         "Record-Route: <sip:r1;lr>,<sip:r2;lr>\n\n"),
         0x5700, 6u << 24,
         {{27, 0, "<sip:p1;lr>"}, {27, 1, "<sip:p2;lr>"}, {27, 2, "<sip:p3;lr>"},
          {26, 1, "<sip:r2;lr>"}}},
        {"Allow", Crlf(kHead + "Allow: INVITE, ACK,BYE\nAllow: OPTIONS\n\n"), 0x5700, 6u << 24,
         {{23, 0, "INVITE"}, {23, 1, "ACK"}, {23, 2, "BYE"}, {23, 3, nullptr}}},
        // HCOLON allows blanks before the colon (RFC 3261 25.1).
        {"names in any case, unknown and blank before colon",
         Crlf(kHead + "CONTENT-LENGTH: 0\ncall-id: q\nSubject: hi\ns: x\nVia : SIP/2.0/UDP h\n"
                      "Expires: 60\nExpires: 90\n\n"),
         0x5700, 6u << 24,
         {{130, 0, "0"}, {18, 0, "q"}, {8, 0, "h"}, {21, 0, "60"}}},
        {"compact names", Crlf(kHead + "m: <sip:a@h>\nk: timer\nr: <sip:c@h>\nb: <sip:d@h>\n"
                                       "o: refer\nc: text/plain\nl: 0\n\n"),
         0x5700, 6u << 24,
         {{19, 0, "<sip:a@h>"}, {37, 0, "timer"}, {28, 0, "<sip:c@h>"}, {29, 0, "<sip:d@h>"},
          {30, 0, "refer"}, {129, 0, "text/plain"}, {130, 0, "0"}}},
        {"blank runs and tabs", Crlf(kHead + "User-Agent:\tA   \"q  r\"\t b\n\n"), 0x5700,
         6u << 24, {{22, 0, "A \"q r\" b"}}},
        {"single-value headers",
         Crlf(kHead + "Max-Forwards: 70\nDate: Sat, 13 Nov 2010 23:29:00 GMT\n"
                      "Accept-Language: en\nReplaces: a;to-tag=b;from-tag=c\n"
                      "Reason: SIP;cause=200\nEvent: presence\nSubscription-State: active\n"
                      "Accept: application/sdp\n\n"),
         0x5700, 6u << 24,
         {{20, 0, "70"}, {35, 0, "Sat, 13 Nov 2010 23:29:00 GMT"}, {36, 0, "en"},
          {38, 0, "a;to-tag=b;from-tag=c"}, {39, 0, "SIP;cause=200"}, {30, 0, "presence"},
          {31, 0, "active"}, {32, 0, "application/sdp"}}},
        {"challenge", Crlf("SIP/2.0 407 Proxy Authentication Required\n"
                           "Proxy-Authenticate: Digest realm=\"a.b\", nonce=\"n1,2\", stale=FALSE, "
                           "algorithm=MD5, qop=\"auth,auth-int\", opaque=\"o\"\n\n"),
         0x5701, 407,
         {{69, 0, "Digest"}, {65, 0, "a.b"}, {66, 0, "n1,2"}, {67, 0, "MD5"},
          {70, 0, "auth,auth-int"}, {68, 0, "o"}, {71, 0, "FALSE"}}},
        {"second challenge fills only gaps",
         Crlf("SIP/2.0 401 Unauthorized\nWWW-Authenticate: Digest realm=\"r1\", nonce=\"n1\"\n"
              "WWW-Authenticate: Digest realm=\"r2\", nonce=\"n2\", qop=\"auth\"\n\n"),
         0x5701, 401, {{97, 0, "r1"}, {98, 0, "n1"}, {102, 0, "auth"}}},
        {"MD5 challenge replaces one we cannot answer",
         Crlf("SIP/2.0 401 Unauthorized\n"
              "WWW-Authenticate: Digest realm=\"r\", nonce=\"s\", algorithm=SHA-256, opaque=\"x\"\n"
              "WWW-Authenticate: Digest realm=\"r\", nonce=\"m\", algorithm=MD5\n\n"),
         0x5701, 401, {{98, 0, "m"}, {99, 0, "MD5"}, {100, 0, nullptr}}},
        {"unclosed quote", Crlf("SIP/2.0 401 Unauthorized\nWWW-Authenticate: Digest realm=\"r, nonce=x\n\n"),
         0x5701, 401, {{101, 0, "Digest"}, {97, 0, "r, nonce=x"}, {98, 0, nullptr}}},
        {"credentials", Crlf("REGISTER sip:h SIP/2.0\n"
                             "Authorization: Digest username=\"al,ice\", realm=\"h\", nonce=\"n\", "
                             "uri=\"sip:h\", response=\"0123\", cnonce=\"c\", nc=00000002, "
                             "qop=auth, algorithm=MD5, opaque=\"o\", stale=true\n"
                             "Proxy-Authorization: Digest username=\"p\"\n\n"),
         0x5700, 2u << 24,
         {{119, 0, "Digest"}, {113, 0, "al,ice"}, {114, 0, "h"}, {115, 0, "n"}, {116, 0, "sip:h"},
          {121, 0, "0123"}, {123, 0, "c"}, {124, 0, "00000002"}, {125, 0, "auth"},
          {117, 0, "MD5"}, {118, 0, "o"}, {87, 0, "Digest"}, {81, 0, "p"}}},
    };
}

TEST(SipParse, Table) {
    for (const Case& c : Cases()) {
        // A new message for each row, so values from an earlier text can neither satisfy an
        // expectation nor break a nullptr one.
        sip_msg m;
        QZSIPEvent ev;
        // A code no row expects. Rows that want 0 therefore pass only if Parse writes the code
        // itself, even when it refuses the start line.
        ev.code = 0xdead;
        m.Parse(c.text.c_str(), &ev);
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row name
        // in the output tells which text it was.
        EXPECT_EQ(ev.code, c.code) << c.name;
        EXPECT_EQ(ev.type, c.type) << c.name;
        for (const Expect& e : c.expects) {
            // The null check has to come first, since the value may be compared as a string only
            // when there is one.
            if (e.value)
                EXPECT_EQ(m.IEValue(e.number, e.index), e.value)
                    << c.name << ": element " << e.number << "/" << e.index;
            else
                EXPECT_FALSE(m.HasIEValue(e.number, e.index))
                    << c.name << ": element " << e.number << "/" << e.index << " = "
                    << m.IEValue(e.number, e.index);
        }
    }
}

// Body rule: the returned position and what the body gave.
struct BodyCase {
    const char* name;
    std::string text;
    size_t end;  // characters the message took
    // Checked at index 0. In rows with a null value it is 21, the Expires element: their body is
    // "Expires: 60", so a parser that ran on into the body as headers would fill it.
    uint32_t number;
    const char* value;
};

// Each header line passed in must end with "\n"; the one added here forms the empty line before
// the body. The body is joined on after Crlf, so its characters stay exactly as the row wrote them
// and can be counted against Content-Length.
std::string Message(const std::string& headers, const std::string& body) {
    return Crlf("MESSAGE sip:b@h SIP/2.0\n" + headers + "\n") + body;
}

TEST(SipParse, BodyRule) {
    const std::string typed = "Content-Type: text/plain\n";
    // Spelled out for the first row, where the end is this size plus 4. Later rows get the same
    // kind of head size from Message with an empty body.
    const std::string hdrLen = Crlf("MESSAGE sip:b@h SIP/2.0\n" + typed + "Content-Length: 4\n\n");
    // The end is the head size plus Content-Length, but never beyond the text. With length 3 and
    // the body "Expires: 60", Parse stops after "Exp" and leaves the rest unread. Length 999 with
    // "xyz" ends at the end of the text, and so does the 20-digit length, which is too large for
    // 64 bits. A missing or negative length also takes everything when the body has a type.
    const BodyCase cases[] = {
        {"short body without CRLF kept whole", Message(typed + "Content-Length: 4\n", "I am"),
         hdrLen.size() + 4, 808, "I am\r\n"},
        {"body of 12 with CRLF", Message(typed + "Content-Length: 12\n", "Hello world\n"),
         Message(typed + "Content-Length: 12\n", "").size() + 12, 808, "Hello world\r\n"},
        {"empty lines and blank runs kept", Message(typed + "Content-Length: 11\n", "a  b\r\n\r\nc\r\n"),
         Message(typed + "Content-Length: 11\n", "").size() + 11, 808, "a  b\r\n\r\nc\r\n"},
        {"length beyond the text", Message(typed + "Content-Length: 999\n", "xyz"),
         Message(typed + "Content-Length: 999\n", "xyz").size(), 808, "xyz\r\n"},
        {"huge length", Message(typed + "Content-Length: 99999999999999999999\n", "xyz"),
         Message(typed + "Content-Length: 99999999999999999999\n", "xyz").size(), 808, "xyz\r\n"},
        // A length that is no decimal: the datagram is one (malformed) message.
        {"negative length", Message(typed + "Content-Length: -5\n", "xyz"),
         Message(typed + "Content-Length: -5\n", "xyz").size(), 808, "xyz\r\n"},
        {"no length: body runs to the end", Message(typed, "to the end"),
         Message(typed, "to the end").size(), 808, "to the end\r\n"},
        {"no type: body skipped", Message("Content-Length: 3\n", "Expires: 60"),
         Message("Content-Length: 3\n", "").size() + 3, 21, nullptr},
        {"unknown type: body not read as headers",
         Message("Content-Type: application/x-foo\nContent-Length: 11\n", "Expires: 60"),
         Message("Content-Type: application/x-foo\nContent-Length: 11\n", "").size() + 11, 21,
         nullptr},
    };
    for (const BodyCase& c : cases) {
        sip_msg m;
        QZSIPEvent ev;
        // The pointer returned points into c.text, so the distance from its start is the number of
        // characters taken.
        const char* end = m.Parse(c.text.c_str(), &ev);
        EXPECT_EQ(static_cast<size_t>(end - c.text.c_str()), c.end) << c.name;
        // A bad Content-Length does not cost the event: the rows with a negative or huge length
        // must still report a request.
        EXPECT_EQ(ev.code, QZ_EVENT_SIP_REQUEST) << c.name;
        if (c.value)
            EXPECT_EQ(m.IEValue(c.number), c.value) << c.name;
        else
            EXPECT_FALSE(m.HasIEValue(c.number, 0)) << c.name;
    }
}

// Uses a content type that does store a body in a MESSAGE, so the method alone makes the
// difference. The body is skipped, not handed to the header parser.
TEST(SipParse, TextPlainOnlyForMessage) {
    // The body is 11 characters long, matching Content-Length, and reads like a header, so both
    // ways of wrongly using it would show up in the two checks below.
    const std::string notify =
        Crlf("NOTIFY sip:b@h SIP/2.0\nContent-Type: text/plain\nContent-Length: 11\n\n") +
        "Expires: 60";
    sip_msg m;
    QZSIPEvent ev;
    m.Parse(notify.c_str(), &ev);
    EXPECT_FALSE(m.HasIEValue(QZ_IE_TEXT_PLAIN_BODY, 0));
    EXPECT_FALSE(m.HasIEValue(QZ_IE_SIP_EXPIRES, 0));
}

TEST(SipParse, OtherBodies) {
    // Hides the file-level Case inside this test. The start line is the same for all rows, so a
    // row needs only the type, the body and the elements.
    struct Case {
        const char* type;
        const char* body;
        // The type is matched even with a parameter behind it, as in
        // "message/sipfrag;version=2.0". The status line inside that body goes to 800 to 802,
        // apart from 4 to 6 of the outer start line. Both XML types share element 816, which keeps
        // the body whole, double blanks included, and gains a final line end if it had none.
        std::vector<Expect> expects;
    } cases[] = {
        {"application/dtmf-relay", "Signal=5\r\nDuration=160\r\n", {{768, 0, "5"}, {769, 0, "160"}}},
        {"application/simple-message-summary",
         "Messages-Waiting: yes\r\nMessage-Account: sip:vm@h\r\nVoice-Message: 2/8 (0/2)\r\n",
         {{784, 0, "yes"}, {785, 0, "sip:vm@h"}, {786, 0, "2/8 (0/2)"}}},
        {"message/sipfrag;version=2.0", "SIP/2.0 200 OK\r\nX: y\r\n",
         {{800, 0, "SIP/2.0"}, {801, 0, "200"}, {802, 0, "OK"}}},
        {"application/pidf+xml", "<?xml version=\"1.0\"?>\r\n<presence  x=\"1\"/>\r\n",
         {{816, 0, "<?xml version=\"1.0\"?>\r\n<presence  x=\"1\"/>\r\n"}}},
        {"application/dialog-info+xml", "<dialog-info/>", {{816, 0, "<dialog-info/>\r\n"}}},
    };
    for (const Case& c : cases) {
        // Content-Length is computed from the body, so a row can be edited without counting. The
        // first literal is wrapped in std::string because two char pointers cannot be joined with
        // +.
        const std::string text = Crlf(std::string("NOTIFY sip:b@h SIP/2.0\nContent-Type: ") +
                                      c.type + "\nContent-Length: " +
                                      std::to_string(strlen(c.body)) + "\n\n") +
                                 c.body;
        sip_msg m;
        QZSIPEvent ev;
        m.Parse(text.c_str(), &ev);
        for (const Expect& e : c.expects) EXPECT_EQ(m.IEValue(e.number, e.index), e.value) << c.type;
    }
    // A refused long line leaves the element empty.
    const std::string longLine = "Signal=" + std::string(600, '1');
    // The single body line has 607 characters, 7 for "Signal=" and 600 digits.
    const std::string text =
        Crlf("INFO sip:b@h SIP/2.0\nContent-Type: application/dtmf-relay\nContent-Length: " +
             std::to_string(longLine.size()) + "\n\n") +
        longLine;
    sip_msg m;
    QZSIPEvent ev;
    m.Parse(text.c_str(), &ev);
    // Absent altogether, not cut to a shorter signal that could be taken for a real one.
    EXPECT_FALSE(m.HasIEValue(QZ_IE_DTMF_RELAY_SIGNAL, 0));
}

// Shows how a caller steps through several messages: each call starts where the previous one
// stopped.
TEST(SipParse, TwoMessagesInOneDatagram) {
    // Has neither Content-Type nor Content-Length, so it ends at its empty line. With a type and
    // no length, as in BodyRule, the body would run to the end and swallow the second message.
    const std::string first = Crlf("OPTIONS sip:a@h SIP/2.0\nCall-ID: one\n\n");
    const std::string second = Crlf("OPTIONS sip:a@h SIP/2.0\nCall-ID: two\nContent-Length: 0\n\n");
    const std::string text = first + second;
    sip_msg m;
    QZSIPEvent ev;
    const char* next = m.Parse(text.c_str(), &ev);
    EXPECT_EQ(static_cast<size_t>(next - text.c_str()), first.size());
    EXPECT_EQ(m.IEValue(QZ_IE_SIP_CALLID), "one");
    // The same sip_msg is used again on purpose: the second Call-ID must replace "one", not line
    // up behind it.
    const char* end = m.Parse(next, &ev);
    EXPECT_EQ(m.IEValue(QZ_IE_SIP_CALLID), "two");
    EXPECT_EQ(static_cast<size_t>(end - text.c_str()), text.size());
    // Here end points at the terminating NUL, and the result lies one past it. A caller must stop
    // at this point and not read through the returned pointer.
    EXPECT_EQ(m.Parse(end, &ev), end + 1);  // an empty text
    // Code 0 alone does not mean the text is used up, because a refused start line reports it too.
    EXPECT_EQ(ev.code, 0u);
}

TEST(SipParse, EmbeddedNulEndsTheText) {
    std::string text = Crlf("OPTIONS sip:a@h SIP/2.0\nCall-ID: one\n");
    // Added by push_back because appending a literal would stop at its NUL and leave the character
    // out.
    text.push_back('\0');
    text += Crlf("Expires: 5\n\n");
    sip_msg m;
    QZSIPEvent ev;
    // This overload is given the full length and returns an offset instead of a pointer. The
    // offset is that of the NUL itself, so parsing stops there although the view goes on. The
    // Call-ID before it is kept even without a closing empty line.
    EXPECT_EQ(m.Parse(std::string_view(text), &ev), text.find('\0'));
    EXPECT_EQ(m.IEValue(QZ_IE_SIP_CALLID), "one");
    EXPECT_FALSE(m.HasIEValue(QZ_IE_SIP_EXPIRES, 0));
}

TEST(SipParse, HostileInputStaysBounded) {
    // 10,000 headers and a 16 KiB line: parsed in one pass, nothing lost
    // beyond the 20 values an element holds.
    std::string many = "OPTIONS sip:a@h SIP/2.0\r\n";
    // Far more values than an element holds. Those beyond the twentieth are dropped without
    // failing the message.
    for (int i = 0; i < 10000; ++i) many += "Route: <sip:r" + std::to_string(i) + ">\r\n";
    // Placed after the Routes to show that a full element does not end the parsing. The value has
    // no "@", so nothing is split off and all 16384 characters belong to one element.
    many += "Call-ID: " + std::string(16384, 'x') + "\r\n\r\n";
    sip_msg m;
    QZSIPEvent ev;
    EXPECT_EQ(m.Parse(std::string_view(many), &ev), many.size());
    EXPECT_EQ(m.GetIECount(QZ_IE_SIP_ROUTE), 20);
    // The limit that refuses a 607-character body line in OtherBodies does not apply to this
    // header.
    EXPECT_EQ(m.IEValue(QZ_IE_SIP_CALLID).size(), 16384u);
    EXPECT_EQ(ev.code, QZ_EVENT_SIP_REQUEST);
}

}  // namespace
