/*
 * Builds seven SIP messages the first time they are asked for and returns the same list from then
 * on. Texts are kept with bare line feeds; Crlf converts the header part and the SDP body
 * separately, and WithBody joins them under a Content-Length counted on the converted body, so the
 * conversion has to come before the count. The first five messages form one call and the last two
 * one registration, each group tied together by its Call-ID and tags, so an edit to one message
 * has to be carried through its group.
 */
#include "support/sip_samples.h"

namespace qztest {

// Each LF gains a CR in front and everything else is copied, so "a\nb" grows from 3 bytes to 4. A
// text that already has CR LF would come out with CR CR LF, so convert a text once only.
std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

namespace {

// The headers must already end in CR LF, because the Content-Length line is appended directly to
// them. The second CR LF is the empty line that closes the header section; with an empty body the
// message ends there, after "Content-Length: 0".
std::string WithBody(std::string headers, const std::string& body) {
    headers += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return headers + body;
}

// The last line ends in a line feed too, so the converted body closes with CR LF. Each format
// number on the m= line (0, 8, 101) has its own rtpmap line; change them together.
const char* const kOffer =
    "v=0\n"
    "o=alice 2890844526 2890844526 IN IP4 192.0.2.10\n"
    "s=call\n"
    "c=IN IP4 192.0.2.10\n"
    "t=0 0\n"
    "m=audio 49170 RTP/AVP 0 8 101\n"
    "a=rtpmap:0 PCMU/8000\n"
    "a=rtpmap:8 PCMA/8000\n"
    "a=rtpmap:101 telephone-event/8000\n"
    "a=fmtp:101 0-15\n"
    "a=ptime:20\n"
    "a=sendrecv\n";

// Accepts a subset of the offer: formats 0 and 101 stay, 8 is dropped. The ten lines make 192
// bytes as written and 202 after Crlf, and 202 is what Content-Length has to say.
const char* const kAnswer =
    "v=0\n"
    "o=bob 2808844564 2808844564 IN IP4 192.0.2.20\n"
    "s=call\n"
    "c=IN IP4 192.0.2.20\n"
    "t=0 0\n"
    "m=audio 3456 RTP/AVP 0 101\n"
    "a=rtpmap:0 PCMU/8000\n"
    "a=rtpmap:101 telephone-event/8000\n"
    "a=fmtp:101 0-15\n"
    "a=sendrecv\n";

std::vector<SipSample> Build() {
    // Used by the INVITE alone: To has no tag yet, since the called side adds it in its first
    // answer.
    const std::string dialog =
        "From: \"Alice\" <sip:alice@example.com>;tag=1928301774\n"
        "To: <sip:bob@example.org>\n"
        "Call-ID: a84b4c76e66710@pc33.example.com\n";
    // The same dialog once the callee has tagged To; the 180, the 200 and the ACK carry it.
    const std::string dialogB =
        "From: \"Alice\" <sip:alice@example.com>;tag=1928301774\n"
        "To: <sip:bob@example.org>;tag=a6c85cf\n"
        "Call-ID: a84b4c76e66710@pc33.example.com\n";
    const std::string via =
        "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK776asdhds;rport\n";
    // A response returns the Via of its request with the same branch, with rport now filled in and
    // received added.
    const std::string viaAnswered =
        "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK776asdhds;rport=5060;received=192.0.2.10\n";

    std::vector<SipSample> s;
    s.push_back({"INVITE",
                 WithBody(Crlf("INVITE sip:bob@example.org SIP/2.0\n" + via +
                               "Max-Forwards: 70\n" + dialog +
                               "CSeq: 314159 INVITE\n"
                               "Contact: <sip:alice@192.0.2.10:5060>\n"
                               "User-Agent: TestPhone/1.0\n"
                               "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, INFO, REFER, NOTIFY\n"
                               "Supported: replaces, timer\n"
                               "Content-Type: application/sdp\n"),
                          Crlf(kOffer))});
    s.push_back({"180", WithBody(Crlf("SIP/2.0 180 Ringing\n" + viaAnswered + dialogB +
                                      "CSeq: 314159 INVITE\n"
                                      "Contact: <sip:bob@192.0.2.20:5060>\n"),
                                 "")});
    s.push_back({"200 INVITE",
                 WithBody(Crlf("SIP/2.0 200 OK\n" + viaAnswered + dialogB +
                               "CSeq: 314159 INVITE\n"
                               "Contact: <sip:bob@192.0.2.20:5060>\n"
                               "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS\n"
                               "Supported: replaces\n"
                               "Content-Type: application/sdp\n"),
                          Crlf(kAnswer))});
    // The ACK of a 200 is a transaction of its own, so its branch ends in "dhdt" where the INVITE
    // has "dhds". CSeq keeps the number 314159 and changes only the method, and the request line
    // takes the address from the Contact of the 200.
    s.push_back({"ACK", WithBody(Crlf("ACK sip:bob@192.0.2.20:5060 SIP/2.0\n"
                                      "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK776asdhdt;rport\n"
                                      "Max-Forwards: 70\n" +
                                      dialogB + "CSeq: 314159 ACK\n"),
                                 "")});
    // The callee hangs up, so From and To change places and each tag stays with its party. CSeq
    // 231 belongs to the callee's own numbering and is unrelated to 314159.
    s.push_back({"BYE", WithBody(Crlf("BYE sip:alice@192.0.2.10:5060 SIP/2.0\n"
                                      "Via: SIP/2.0/UDP 192.0.2.20:5060;branch=z9hG4bKnashds10;rport\n"
                                      "Max-Forwards: 70\n"
                                      "From: <sip:bob@example.org>;tag=a6c85cf\n"
                                      "To: \"Alice\" <sip:alice@example.com>;tag=1928301774\n"
                                      "Call-ID: a84b4c76e66710@pc33.example.com\n"
                                      "CSeq: 231 BYE\n"
                                      "User-Agent: TestPhone/1.0\n"),
                                 "")});
    // The challenge is one long header line: adjacent literals are joined, and only the last piece
    // ends in a line feed.
    s.push_back({"401", WithBody(Crlf("SIP/2.0 401 Unauthorized\n"
                                      "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bKnashds7;rport=5060;received=192.0.2.10\n"
                                      "From: <sip:alice@example.com>;tag=456248\n"
                                      "To: <sip:alice@example.com>;tag=2493k59kd\n"
                                      "Call-ID: 843817637684230@998sdasdh09\n"
                                      "CSeq: 1826 REGISTER\n"
                                      "WWW-Authenticate: Digest realm=\"example.com\", "
                                      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                                      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", "
                                      "algorithm=MD5, qop=\"auth\"\n"),
                                 "")});
    // Follows the 401 with the same Call-ID and From tag, CSeq raised from 1826 to 1827 and a new
    // branch. Nonce and opaque must stay equal to those of the challenge above.
    s.push_back({"REGISTER",
                 WithBody(Crlf("REGISTER sip:example.com SIP/2.0\n"
                               "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bKnashds8;rport\n"
                               "Max-Forwards: 70\n"
                               "From: <sip:alice@example.com>;tag=456248\n"
                               "To: <sip:alice@example.com>\n"
                               "Call-ID: 843817637684230@998sdasdh09\n"
                               "CSeq: 1827 REGISTER\n"
                               "Contact: <sip:alice@192.0.2.10:5060>\n"
                               "Expires: 3600\n"
                               "User-Agent: TestPhone/1.0\n"
                               "Authorization: Digest username=\"alice\",realm=\"example.com\","
                               "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",uri=\"sip:example.com\","
                               "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\",qop=auth,"
                               "cnonce=\"0a4f113b\",nc=00000001,algorithm=MD5,"
                               "response=\"6629fae49393a05397450978507c4ef1\"\n"),
                          "")});
    return s;
}

}  // namespace

// The local static is filled on the first call, once even when several threads arrive together,
// and the reference stays valid until the program ends.
const std::vector<SipSample>& TypicalSipMessages() {
    static const std::vector<SipSample> samples = Build();
    return samples;
}

}  // namespace qztest
