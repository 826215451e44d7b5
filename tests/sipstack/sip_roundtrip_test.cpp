// Parse, write and parse again gives the same elements, for typical
// messages and for messages with compact or odd forms; and hostile texts are
// parsed or refused with progress, in bounded time, without undefined
// behaviour (this suite runs under the sanitizers).

#include <gtest/gtest.h>

#include <string>

#include "sipstack/sip_msg.h"
#include "support/sip_compare.h"
#include "support/sip_samples.h"

namespace {

using namespace QZSIPAPI;

// Compares the elements of the two parses, not the texts, so a header that is written in another
// form than it was read does not fail. The event code and type are checked apart from the
// elements, since they come back through the event argument. A failed ASSERT leaves only this
// helper, so the caller goes on with its next sample.
void ExpectRoundTrip(const std::string& name, const std::string& text) {
    sip_msg first, second;
    QZSIPEvent ev1, ev2;
    first.Parse(text.c_str(), &ev1);
    std::string written;
    ASSERT_EQ(first.Encode(written), 0) << name;
    second.Parse(written.c_str(), &ev2);
    EXPECT_EQ(qztest::SipElementDifference(first, second), "") << name << "\n" << written;
    EXPECT_EQ(ev1.code, ev2.code) << name;
    EXPECT_EQ(ev1.type, ev2.type) << name;
}

TEST(SipRoundTrip, TypicalMessages) {
    for (const auto& sample : qztest::TypicalSipMessages()) {
        sip_msg m;
        QZSIPEvent ev;
        const char* end = m.Parse(sample.text.c_str(), &ev);
        // The returned pointer stands just behind what was consumed; landing on the end of the
        // text proves the whole sample was taken as one message.
        EXPECT_EQ(static_cast<size_t>(end - sample.text.c_str()), sample.text.size()) << sample.name;
        // ExpectRoundTrip would also be content if both parses gave code 0, so a nonzero code is
        // required here.
        EXPECT_NE(ev.code, 0u) << sample.name;
        ExpectRoundTrip(sample.name, sample.text);
    }
}

TEST(SipRoundTrip, SdpOfTheInvite) {
    // Relies on the INVITE with SDP being the first sample; a new sample belongs behind it.
    const auto& invite = qztest::TypicalSipMessages().front();
    sip_msg m;
    QZSIPEvent ev;
    m.Parse(invite.text.c_str(), &ev);
    EXPECT_EQ(m.IEValue(QZ_IE_SDP_CONNECTION_ADDRESS), "192.0.2.10");
    EXPECT_EQ(m.IEValue(QZ_IE_SDP_MEDIA_PORT), "49170");
    EXPECT_EQ(m.GetIECount(QZ_IE_SIP_PAYLOAD), 3);
    EXPECT_EQ(m.GetIECount(QZ_IE_SDP_MEDIA_ATTR_RTPMAP), 6);
    std::string out;
    m.Encode(out);
    // The search text spans two lines, which pins the attributes directly below their media line.
    EXPECT_NE(out.find("m=audio 49170 RTP/AVP 0 8 101\r\na=rtpmap:0 PCMU/8000\r\n"),
              std::string::npos);
}

TEST(SipRoundTrip, OddForms) {
    // The MESSAGE body holds a double space and a blank line, 4 + 4 + 1 = 9 bytes, and must
    // survive as body, not end the message early.
    const char* cases[] = {
        "INVITE sip:b@h SIP/2.0\r\nv: SIP/2.0/UDP a;branch=z9hG4bK1, SIP/2.0/UDP b;rport\r\n"
        "f: <sip:a@h>;tag=1;x=2\r\nt: sip:b@h\r\ni: x@y\r\nCSeq: 1 INVITE\r\nm: <sip:a@h>\r\n"
        "c: application/sdp\r\nl: 0\r\n\r\n",
        "MESSAGE sip:b@h SIP/2.0\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\n"
        "a  b\r\n\r\nc",
        "SIP/2.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", "
        "opaque=\"o\", qop=\"auth\", algorithm=MD5\r\n\r\n",
        "NOTIFY sip:b@h SIP/2.0\r\nEvent: refer\r\nContent-Type: message/sipfrag;version=2.0\r\n"
        "Content-Length: 21\r\n\r\nSIP/2.0 180 Ringing\r\n",
        "INFO sip:b@h SIP/2.0\r\nContent-Type: application/dtmf-relay\r\nContent-Length: 24\r\n\r\n"
        "Signal=#\r\nDuration=250\r\n",
        "INVITE sip:b@h SIP/2.0\r\nContent-Type: application/sdp\r\nContent-Length: 151\r\n\r\n"
        "v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=-\r\nc=IN IP4 1.2.3.4\r\nt=0 0\r\n"
        "m=audio 4000/2 RTP/AVP 0\r\nm=video 4002 RTP/AVP 34\r\na=rtpmap:34 H263/90000\r\n",
    };
    for (const char* text : cases) ExpectRoundTrip(text, text);
}

// Texts in the spirit of the RFC 4475 torture messages.
TEST(SipRoundTrip, HostileTexts) {
    std::string longLine = "OPTIONS sip:a@h SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=" +
                           std::string(16384, 'b') + "\r\n\r\n";
    std::string manyHeaders = "SIP/2.0 200 OK\r\n";
    for (int i = 0; i < 10000; ++i) manyHeaders += "Via: SIP/2.0/UDP h" + std::to_string(i) + "\r\n";
    std::string nul = "INVITE sip:a@h SIP/2.0\r\nCall-ID: a";
    // Appended as a single char because a literal would end at the NUL when added as a C string.
    nul += '\0';
    nul += "b\r\n\r\n";
    const std::string texts[] = {
        longLine,
        manyHeaders,
        nul,
        "INVITE sip:a@h SIP/2.0\r\nWWW-Authenticate: Digest realm=\"unclosed\r\n\r\n",
        "INVITE sip:a@h SIP/2.0\r\nAuthorization: Digest username=\"a,realm=\"x\"\r\n\r\n",
        "INVITE sip:a@h SIP/2.0\r\nContent-Type: application/sdp\r\nContent-Length: -1\r\n\r\nv=0",
        "INVITE sip:a@h SIP/2.0\r\nContent-Type: application/sdp\r\n"
        "Content-Length: 4294967296000\r\n\r\nv=0\r\nm=audio 99999999999999999999 x",
        "SIP/2.0 99999 OK\r\n\r\n",
        "\r\n\r\n\r\n",
        ";;;;\r\n:::\r\n",
        "INVITE  sip:a@h  SIP/2.0\r\nVia: ;;;,,,\r\nFrom: sip:\r\nTo: <sip:>;tag=\r\n"
        "Route: ,,\r\nCSeq: \r\nCall-ID: @\r\n\r\n",
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP h;branch\r\nVia: \"SIP/2.0/UDP h\r\n\r\n",
    };
    for (const std::string& text : texts) {
        // A view carries its length, so the bytes behind the embedded NUL still get parsed.
        std::string_view rest = text;
        int messages = 0;
        while (!rest.empty()) {
            sip_msg m;
            QZSIPEvent ev;
            size_t used = m.Parse(rest, &ev);
            // Must hold before remove_prefix, which is undefined for more than the view contains.
            ASSERT_LE(used, rest.size());
            if (used == 0) used = 1;  // the NUL itself
            rest.remove_prefix(used);
            std::string out;
            // The result is not checked: a half-filled message may be refused, it just has to be
            // handled without a crash.
            m.Encode(out);
            // Bounds the number of parses per text. The text with 10000 Via lines has about 239000
            // bytes, so creeping through it byte by byte would fail here.
            ASSERT_LT(++messages, 20000);
        }
    }
}

}  // namespace
