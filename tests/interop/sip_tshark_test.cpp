// Our encoded SIP messages checked by a real decoder: the test builds a set
// of requests and responses with the element operations, writes them with
// the SIP writer into a pcap file of its own, and has tshark read it back.
// tshark must find no malformed packet and no warning, and must see the
// method, status, CSeq, Via branch, tags, Call-ID and Content-Length we
// wrote. What tshark does not check: our own parser (see tests/sipstack).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sipstack/sip_msg.h"
#include "support/pcap_writer.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace {

using namespace QZSIPAPI;

// Fills messages element by element, encodes them and compares tshark's reading with values
// written by hand beside each one. Request or Response supplies the start line, Dialog the headers
// the messages share and Sdp a session description; Write then encodes the message and pairs the
// text with its Expected. The main test puts one text in each packet and matches tshark's output
// lines to the messages by position, so the order of Messages is also the order of the packets. A
// control test runs the same problem filter over a deliberately broken message.
constexpr uint16_t kSipPort = 5060;  // only a number in the file: no socket is opened
// The first octet sits in the top byte: C0, 00, 02, 0A reads as 192, 0, 2, 10.
constexpr uint32_t kAlice = 0xC000020A;  // 192.0.2.10
constexpr uint32_t kBob = 0xC0000214;    // 192.0.2.20

// The values as tshark prints them; an empty string means the column must be empty, as the status
// is for a request and the method for a response. Callers leave contentLength empty, and Write
// fills it in.
struct Expected {
    std::string method, status, cseq, branch, fromTag, toTag, callId, contentLength;
};

struct Built {
    std::string text;
    Expected expected;
};

// Adds the headers every message here shares, at index 0. The From tag and Call-ID are fixed, so
// the expectations can repeat them as constants; branch and CSeq vary by message. toTag is false
// for the requests sent outside a dialog (INVITE, REGISTER, MESSAGE), which then expect an empty
// To tag.
void Dialog(sip_msg& m, const std::string& branch, const std::string& cseq,
            const std::string& method, bool toTag) {
    m.AddIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    m.AddIE(QZ_IE_SIP_VIA_ADDRESS, 0, "192.0.2.10:5060");
    m.AddIE(QZ_IE_SIP_VIA_BRANCH, 0, branch);
    m.AddIE(QZ_IE_SIP_VIA_PARAM, 0, "rport");
    m.AddIE(QZ_IE_SIP_FROM, 0, "\"Alice\" <sip:alice@192.0.2.10>");
    m.AddIE(QZ_IE_SIP_FROM_TAG, 0, "1928301774");
    m.AddIE(QZ_IE_SIP_TO, 0, "<sip:bob@192.0.2.20>");
    if (toTag) m.AddIE(QZ_IE_SIP_TO_TAG, 0, "a6c85cf");
    m.AddIE(QZ_IE_SIP_CALLID, 0, "a84b4c76e66710");
    m.AddIE(QZ_IE_SIP_CALLID_HOST, 0, "192.0.2.10");
    m.AddIE(QZ_IE_SIP_CSEQ_NUMBER, 0, cseq);
    m.AddIE(QZ_IE_SIP_CSEQ_METHOD, 0, method);
    m.AddIE(QZ_IE_SIP_MAX_FORWARDS, 0, "70");
    m.AddIE(QZ_IE_SIP_USER_AGENT, 0, "QZAPISIPUA");
}

// Each message calls either this or Response, never both, since it can have only one start line.
void Request(sip_msg& m, const std::string& method, const std::string& uri) {
    m.AddIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, method);
    m.AddIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, uri);
    m.AddIE(QZ_IE_SIP_REQUEST_LINE_PROTVERSION, 0, "SIP/2.0");
}

void Response(sip_msg& m, const std::string& status, const std::string& reason) {
    m.AddIE(QZ_IE_SIP_RESPONSE_LINE_PROTVERSION, 0, "SIP/2.0");
    m.AddIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, status);
    m.AddIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, reason);
}

// The address goes into two elements, 550 and 643, and the port into 594; the rest is the same for
// the offer and the answer.
void Sdp(sip_msg& m, const std::string& address, const std::string& port) {
    const std::pair<uint32_t, const char*> fixed[] = {
        {512, "0"}, {545, "-"}, {546, "12"}, {547, "345"}, {548, "IN"}, {549, "IP4"},
        {560, "TARVEX_SIP_SDK"}, {641, "IN"}, {642, "IP4"}, {576, "0"}, {577, "0"},
        {593, "audio"}, {596, "RTP/AVP"}};
    for (const auto& [n, v] : fixed) m.AddIE(n, 0, v);
    m.AddIE(550, 0, address);
    m.AddIE(643, 0, address);
    m.AddIE(594, 0, port);
    const char* attrs[] = {"rtpmap:0 PCMU/8000", "rtpmap:8 PCMA/8000",
                           "rtpmap:101 telephone-event/8000", "fmtp:101 0-15", "ptime:20",
                           "sendrecv"};
    // Repeated elements are told apart by the index, here 0 to 5. The bound is written out, so it
    // must change along with the array.
    for (int i = 0; i < 6; ++i) m.AddIE(QZ_IE_SDP_MEDIA_ATTR, i, attrs[i]);
}

// Measures the body instead of taking a length from the caller, because the encoder produces the
// text. The body starts four bytes after the first blank line is found: 500 bytes with the blank
// line at 400 give 96, and a message that ends there gives 0. The encode check is an EXPECT
// because a fatal gtest assertion cannot be used in a function that returns a value.
Built Write(sip_msg& m, Expected e) {
    Built b;
    EXPECT_EQ(m.Encode(b.text), 0);
    const size_t blank = b.text.find("\r\n\r\n");
    e.contentLength = std::to_string(b.text.size() - blank - 4);
    b.expected = e;
    return b;
}

// Every block has a sip_msg of its own, so no element carries over from one message to the next.
std::vector<Built> Messages() {
    std::vector<Built> out;
    const std::string callId = "a84b4c76e66710@192.0.2.10";
    {
        sip_msg m;
        Request(m, "INVITE", "sip:bob@192.0.2.20");
        Dialog(m, "z9hG4bK776asdhds", "314159", "INVITE", false);
        m.AddIE(QZ_IE_SIP_CONTACT, 0, "<sip:alice@192.0.2.10:5060>");
        const char* allow[] = {"INVITE", "ACK", "CANCEL", "BYE", "OPTIONS", "INFO", "REFER", "NOTIFY"};
        for (int i = 0; i < 8; ++i) m.AddIE(QZ_IE_SIP_ALLOW, i, allow[i]);
        m.AddIE(QZ_IE_SIP_SUPPORT, 0, "replaces");
        m.AddIE(QZ_IE_SIP_CONTENT_TYPE, 0, "application/sdp");
        Sdp(m, "192.0.2.10", "28400");
        out.push_back(Write(m, {"INVITE", "", "314159 INVITE", "z9hG4bK776asdhds", "1928301774", "", callId, ""}));
    }
    {
        sip_msg m;
        Response(m, "180", "Ringing");
        Dialog(m, "z9hG4bK776asdhds", "314159", "INVITE", true);
        // Dialog has already put a bare rport at index 0; a response carries it with the port
        // filled in.
        m.SetIE(QZ_IE_SIP_VIA_PARAM, 0, "rport=5060");
        m.AddIE(QZ_IE_SIP_VIA_RECEIVED, 0, "received=192.0.2.10");
        m.AddIE(QZ_IE_SIP_CONTACT, 0, "<sip:bob@192.0.2.20:5060>");
        out.push_back(Write(m, {"", "180", "314159 INVITE", "z9hG4bK776asdhds", "1928301774", "a6c85cf", callId, ""}));
    }
    {
        sip_msg m;
        Response(m, "200", "OK");
        Dialog(m, "z9hG4bK776asdhds", "314159", "INVITE", true);
        m.AddIE(QZ_IE_SIP_CONTACT, 0, "<sip:bob@192.0.2.20:5060>");
        m.AddIE(QZ_IE_SIP_RECORD_ROUTE, 0, "<sip:192.0.2.30;lr>");
        Sdp(m, "192.0.2.20", "3456");  // Content-Type from the body framing
        out.push_back(Write(m, {"", "200", "314159 INVITE", "z9hG4bK776asdhds", "1928301774", "a6c85cf", callId, ""}));
    }
    {
        sip_msg m;
        Request(m, "ACK", "sip:bob@192.0.2.20:5060");
        // The ACK to a 200 is a transaction of its own, so its branch differs from the INVITE's,
        // while the CSeq number stays 314159. The Route below repeats the Record-Route of the 200.
        Dialog(m, "z9hG4bK776asdhdt", "314159", "ACK", true);
        m.AddIE(QZ_IE_SIP_ROUTE, 0, "<sip:192.0.2.30;lr>");
        out.push_back(Write(m, {"ACK", "", "314159 ACK", "z9hG4bK776asdhdt", "1928301774", "a6c85cf", callId, ""}));
    }
    {
        sip_msg m;
        Request(m, "INFO", "sip:bob@192.0.2.20:5060");
        Dialog(m, "z9hG4bKinfo1", "314160", "INFO", true);
        m.AddIE(QZ_IE_DTMF_RELAY_SIGNAL, 0, "5");
        m.AddIE(QZ_IE_DTMF_RELAY_DURATION, 0, "160");
        out.push_back(Write(m, {"INFO", "", "314160 INFO", "z9hG4bKinfo1", "1928301774", "a6c85cf", callId, ""}));
    }
    {
        sip_msg m;
        Request(m, "NOTIFY", "sip:bob@192.0.2.20:5060");
        Dialog(m, "z9hG4bKnotify1", "314161", "NOTIFY", true);
        m.AddIE(QZ_IE_SIP_EVENT, 0, "refer");
        m.AddIE(QZ_IE_SIP_SUBSCRIPTION_STATE, 0, "terminated;reason=noresource");
        // The result of a REFER is reported as a SIP status line in the NOTIFY body; these three
        // elements give its version, code and text.
        m.AddIE(QZ_IE_SIP_FRAG_SIP_VERSION, 0, "SIP/2.0");
        m.AddIE(QZ_IE_SIP_FRAG_SIP_CODE, 0, "200");
        m.AddIE(QZ_IE_SIP_FRAG_SIP_CODE_TXT, 0, "OK");
        out.push_back(Write(m, {"NOTIFY", "", "314161 NOTIFY", "z9hG4bKnotify1", "1928301774", "a6c85cf", callId, ""}));
    }
    {
        sip_msg m;
        Request(m, "BYE", "sip:bob@192.0.2.20:5060");
        Dialog(m, "z9hG4bKbye1", "314162", "BYE", true);
        m.AddIE(QZ_IE_SIP_REASON, 0, "SIP;cause=200;text=\"Call completed\"");
        out.push_back(Write(m, {"BYE", "", "314162 BYE", "z9hG4bKbye1", "1928301774", "a6c85cf", callId, ""}));
    }
    {
        sip_msg m;
        Response(m, "401", "Unauthorized");
        Dialog(m, "z9hG4bKreg1", "1", "REGISTER", true);
        m.AddIE(QZ_IE_SIP_WWW_AUTH_REQ_TYPE, 0, "Digest");
        m.AddIE(QZ_IE_SIP_WWW_AUTH_REQ_REALM, 0, "192.0.2.20");
        m.AddIE(QZ_IE_SIP_WWW_AUTH_REQ_NONCE, 0, "dcd98b7102dd2f0e8b11d0f600bfb0c093");
        m.AddIE(QZ_IE_SIP_WWW_AUTH_REQ_QOP, 0, "auth");
        m.AddIE(QZ_IE_SIP_WWW_AUTH_REQ_ALGORITHM, 0, "MD5");
        out.push_back(Write(m, {"", "401", "1 REGISTER", "z9hG4bKreg1", "1928301774", "a6c85cf", callId, ""}));
    }
    {
        sip_msg m;
        Request(m, "REGISTER", "sip:192.0.2.20");
        // The second try after the 401: CSeq goes from 1 to 2, the branch is new, and the realm
        // and nonce below repeat those of the challenge.
        Dialog(m, "z9hG4bKreg2", "2", "REGISTER", false);
        m.AddIE(QZ_IE_SIP_CONTACT, 0, "<sip:alice@192.0.2.10:5060>");
        m.AddIE(QZ_IE_SIP_EXPIRES, 0, "3600");
        m.AddIE(QZ_IE_SIP_WWW_AUTH_RESP_TYPE, 0, "Digest");
        m.AddIE(QZ_IE_SIP_WWW_AUTH_RESP_USERNAME, 0, "alice");
        m.AddIE(QZ_IE_SIP_WWW_AUTH_RESP_REALM, 0, "192.0.2.20");
        m.AddIE(QZ_IE_SIP_WWW_AUTH_RESP_NONCE, 0, "dcd98b7102dd2f0e8b11d0f600bfb0c093");
        m.AddIE(QZ_IE_SIP_WWW_AUTH_RESP_URI, 0, "sip:192.0.2.20");
        m.AddIE(QZ_IE_SIP_WWW_AUTH_RESP_QOP, 0, "auth");
        m.AddIE(QZ_IE_SIP_WWW_AUTH_RESP_ALGORITHM, 0, "MD5");
        m.AddIE(QZ_IE_SIP_WWW_AUTH_RESP_PASSWORD, 0, "secret");
        out.push_back(Write(m, {"REGISTER", "", "2 REGISTER", "z9hG4bKreg2", "1928301774", "", callId, ""}));
    }
    {
        sip_msg m;
        Request(m, "MESSAGE", "sip:bob@192.0.2.20");
        Dialog(m, "z9hG4bKmsg1", "7", "MESSAGE", false);
        // Index 1 adds a second Via below the one from Dialog. tshark lists both branches in one
        // column, topmost first and joined by a comma, which is the form expected below.
        m.AddIE(QZ_IE_SIP_VIA_PROTOCOL, 1, "SIP/2.0/UDP");
        m.AddIE(QZ_IE_SIP_VIA_ADDRESS, 1, "192.0.2.30");
        m.AddIE(QZ_IE_SIP_VIA_BRANCH, 1, "z9hG4bKmsg0");
        // The line ends inside the body cannot mislead Write, which stops at the first blank line,
        // the one that ends the headers.
        m.AddIE(QZ_IE_TEXT_PLAIN_BODY, 0, "Hello  there,\r\nBob\r\n");
        out.push_back(Write(m, {"MESSAGE", "", "7 MESSAGE", "z9hG4bKmsg1,z9hG4bKmsg0", "1928301774", "", callId, ""}));
    }
    return out;
}

// Returns an empty string for an index past the end. This matters because getline drops an empty
// last column, which would otherwise look like a missing one. For "|180|314159|INVITE", index 0 is
// empty and index 1 is 180.
std::string Field(const std::string& line, size_t index) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, '|')) fields.push_back(f);
    return index < fields.size() ? fields[index] : "";
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class SipTshark : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (qztest::RunCommand({"tshark", "--version"}, 30000).exit_code != 0)
            GTEST_SKIP() << "tshark is not installed";
    }
    qztest::CommandResult Tshark(const std::string& pcap, std::vector<std::string> args) {
        // -n turns off name lookups, and -d has the port decoded as SIP whatever tshark would
        // choose by itself. The caller's arguments follow these.
        std::vector<std::string> argv = {"tshark", "-n", "-r", pcap, "-d",
                                         "udp.port==" + std::to_string(kSipPort) + ",sip"};
        argv.insert(argv.end(), args.begin(), args.end());
        return qztest::RunCommand(argv, 30000);
    }
    qztest::ScratchDir m_dir;
};

// Shared by both tests, so the control test exercises the very filter whose empty output the main
// test relies on.
constexpr const char* kProblems = "_ws.malformed || _ws.expert.severity >= warning";

// The check has teeth: a header line without a colon is reported.
TEST_F(SipTshark, FlagsABrokenMessage) {
    const std::string control = m_dir.File("control.pcap");
    {
        qztest::PcapWriter pcap(control);
        ASSERT_TRUE(pcap.IsOpen());
        pcap.Add(kAlice, kSipPort, kBob, kSipPort,
                 Bytes("OPTIONS sip:a@192.0.2.20 SIP/2.0\r\nNoColonHere\r\nContent-Length: 0\r\n\r\n"),
                 qztest::WallClockMicros());
    }
    const auto bad = Tshark(control, {"-Y", kProblems});
    // tshark is expected to exit with 0 even when the filter matches; the finding is in the
    // output.
    ASSERT_EQ(bad.exit_code, 0);
    EXPECT_NE(bad.output, "");
}

TEST_F(SipTshark, DecodesOurMessagesCleanly) {
    const std::vector<Built> messages = Messages();
    const std::string file = m_dir.File("sip.pcap");
    {
        qztest::PcapWriter pcap(file);
        ASSERT_TRUE(pcap.IsOpen());
        const uint64_t start = qztest::WallClockMicros();
        for (size_t i = 0; i < messages.size(); ++i) {
            // Direction alternates with the position in the list, not with the kind of message.
            // Packets are stamped 1000 microseconds apart, so their times rise in file order.
            const bool toBob = i % 2 == 0;
            pcap.Add(toBob ? kAlice : kBob, kSipPort, toBob ? kBob : kAlice, kSipPort,
                     Bytes(messages[i].text), start + i * 1000);
        }
    }

    const auto bad = Tshark(file, {"-Y", kProblems});
    ASSERT_EQ(bad.exit_code, 0);
    EXPECT_EQ(bad.output, "");

    // Columns are separated by | because a column can itself contain commas, as the two Via
    // branches do. The order of the -e options must match the indexes passed to Field below.
    const auto fields = Tshark(file, {"-T", "fields", "-E", "separator=|", "-e", "sip.Method", "-e",
                                "sip.Status-Code", "-e", "sip.CSeq.seq", "-e", "sip.CSeq.method", "-e", "sip.Via.branch",
                                "-e", "sip.from.tag", "-e", "sip.to.tag", "-e", "sip.Call-ID", "-e",
                                "sip.Content-Length"});
    ASSERT_EQ(fields.exit_code, 0);
    std::stringstream lines(fields.output);
    std::string line;
    size_t n = 0;
    while (std::getline(lines, line)) {
        // Stops before reading past the expectations if tshark prints more lines than there are
        // messages.
        ASSERT_LT(n, messages.size()) << line;
        const Expected& e = messages[n].expected;
        // Nine columns make eight values: CSeq number and method, columns 2 and 3, are joined with
        // a space to match the "314159 INVITE" form.
        const std::string got[] = {Field(line, 0), Field(line, 1),
                                   Field(line, 2) + " " + Field(line, 3), Field(line, 4),
                                   Field(line, 5), Field(line, 6), Field(line, 7), Field(line, 8)};
        const std::string want[] = {e.method, e.status, e.cseq, e.branch,
                                    e.fromTag, e.toTag, e.callId, e.contentLength};
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(got[i], want[i]) << "packet " << n + 1 << " field " << i << ": " << line;
        ++n;
    }
    // Catches the opposite case, a message for which tshark printed no line.
    EXPECT_EQ(n, messages.size());
}

}  // namespace
