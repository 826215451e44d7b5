/*
 * Plays the far end of a SIP call against an engine running in the same process, over plain UDP.
 * The text builders only return strings; nothing leaves until Send puts them on the SIP socket,
 * and what comes back is read one datagram at a time and wrapped as a SipReply. All built requests
 * share one Call-ID and From tag, so they belong to one dialog. Order matters: Invite stores the
 * branch that Cancel repeats, and LearnToTag must see a response before later requests can carry
 * the engine's tag.
 */
#include "incoming_engine.h"

#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPServer.h"
#include "support/LoopbackPeer.h"
#include "telephony/qz_call_status.h"

namespace qztest {

using namespace QZSIPAPI;

std::string SipReply::StartLine() const { return text.substr(0, text.find("\r\n")); }

// The leading CRLF in the key keeps a name from matching in the start line or inside another
// header. The match is case-sensitive and takes the first occurrence, so of several Via lines the
// top one is returned; a missing header gives an empty string.
std::string SipReply::Header(const std::string& name) const {
    const std::string key = "\r\n" + name + ":";
    const size_t at = text.find(key);
    if (at == std::string::npos) return {};
    size_t start = at + key.size();
    while (start < text.size() && text[start] == ' ') ++start;
    return text.substr(start, text.find("\r\n", start) - start);
}

int SipReply::Status() const {
    if (text.rfind("SIP/2.0 ", 0) != 0) return 0;
    // atoi stops at the space after the code: "SIP/2.0 200 OK" read from offset 8 gives 200.
    // Requests have already returned 0.
    return std::atoi(text.c_str() + 8);
}

bool SipReply::IsRequest(const std::string& method) const {
    return text.rfind(method + " ", 0) == 0;
}

std::string SipReply::OkText() const {
    return "SIP/2.0 200 OK\r\nVia: " + Header("Via") + "\r\nFrom: " + Header("From") +
           "\r\nTo: " + Header("To") + "\r\nCall-ID: " + Header("Call-ID") + "\r\nCSeq: " +
           Header("CSeq") + "\r\nContent-Length: 0\r\n\r\n";
}

IncomingEngine::IncomingEngine(const std::vector<std::pair<std::string, std::string>>& extra) {
    SipEngine::Settings settings = {{"qzsrv.log.level", "4"}};
    // Extra settings are applied last, so a test can override the log level as well.
    for (const auto& [key, value] : extra) settings[key] = value;
    m_pEngine = std::make_unique<SipEngine>(settings);
    m_nRtpStart = m_pEngine->RtpStart();
    const std::string id = std::to_string(sip.Port());
    m_callId = "call-" + id + "@127.0.0.1";
    m_fromTag = "peer" + id;
}

// Members go in reverse order of declaration, so the engine is destroyed while the sip and rtp
// sockets are still open.
IncomingEngine::~IncomingEngine() = default;

uint16_t IncomingEngine::SipPort() const { return m_pEngine->SipPort(); }

CQZSIPAPIChan* IncomingEngine::Channel(int32_t number) const {
    CQZSIPServer* server = m_pEngine->Server();
    return server != nullptr ? dynamic_cast<CQZSIPAPIChan*>(server->GetChannel(number)) : nullptr;
}

CQZSIPAPICC* IncomingEngine::Call(int32_t number) const {
    CQZSIPAPIChan* channel = Channel(number);
    return channel != nullptr ? channel->GetSIPCallControl() : nullptr;
}

bool IncomingEngine::Send(const std::string& text) {
    return sip.SendTo(SipPort(), text.data(), text.size());
}

std::optional<SipReply> IncomingEngine::Next(int timeoutMs) {
    const std::optional<Datagram> got = sip.Receive(timeoutMs);
    if (!got) return std::nullopt;
    return SipReply{std::string(got->bytes.begin(), got->bytes.end())};
}

std::optional<SipReply> IncomingEngine::NextStatus(int status, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Messages with another status are consumed, so a later Next will not see them. A timeout of 0
    // returns nothing without reading the socket.
    while (std::chrono::steady_clock::now() < end) {
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              end - std::chrono::steady_clock::now())
                                              .count());
        // The remainder can round down to 0 ms after the loop check has passed; at least 1 ms is
        // asked for.
        std::optional<SipReply> reply = Next(std::max(left, 1));
        if (reply && reply->Status() == status) return reply;
    }
    return std::nullopt;
}

std::optional<SipReply> IncomingEngine::NextRequest(const std::string& method, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // Waiting in slices of 50 ms means the call can overrun its timeout by about one slice.
        std::optional<SipReply> reply = Next(50);
        if (reply && reply->IsRequest(method)) return reply;
    }
    return std::nullopt;
}

// For "0 101" the media line lists both formats and both rtpmap lines follow, with events 0-15
// allowed for 101.
std::string IncomingEngine::Sdp(const std::string& formats) const {
    std::string body = "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\n"
                       "t=0 0\r\nm=audio " +
                       std::to_string(rtp.rtp->Port()) + " RTP/AVP " + formats + "\r\n";
    if (formats.find('0') != std::string::npos) body += "a=rtpmap:0 PCMU/8000\r\n";
    if (formats.find("101") != std::string::npos) {
        body += "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n";
    }
    return body;
}

std::string IncomingEngine::Headers(const std::string& method, int cseq,
                                    const std::string& branch) const {
    const std::string me = "127.0.0.1:" + std::to_string(sip.Port());
    const std::string engine = "127.0.0.1:" + std::to_string(SipPort());
    std::string to = "<sip:chan@" + engine + ">";
    // A CANCEL has to repeat the To of the INVITE it cancels, which had no tag. Other requests
    // carry the tag once it is learned, which makes a second INVITE a re-INVITE.
    if (!m_toTag.empty() && method != "CANCEL" && !(method == "ACK" && m_toTag.empty())) {
        to += ";tag=" + m_toTag;
    }
    return "Via: SIP/2.0/UDP " + me + ";branch=" + branch + ";rport\r\n"
           "From: peer <sip:peer@" + me + ">;tag=" + m_fromTag + "\r\n"
           "To: " + to + "\r\n"
           "Call-ID: " + m_callId + "\r\n"
           "CSeq: " + std::to_string(cseq) + " " + method + "\r\n"
           "Contact: <sip:peer@" + me + ">\r\n"
           "Max-Forwards: 70\r\n";
}

std::string IncomingEngine::Invite(const std::string& formats, const std::string& extraHeaders,
                                   int cseq) {
    // Kept for Cancel, since a server finds the INVITE to cancel by its branch. The prefix z9hG4bK
    // is the one RFC 3261 requires.
    m_inviteBranch = "z9hG4bK-inv" + std::to_string(++m_nBranch);
    const std::string body = formats.empty() ? std::string() : Sdp(formats);
    std::string text = "INVITE sip:chan@127.0.0.1:" + std::to_string(SipPort()) + " SIP/2.0\r\n" +
                       Headers("INVITE", cseq, m_inviteBranch) + extraHeaders;
    if (!body.empty()) text += "Content-Type: application/sdp\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return text;
}

std::string IncomingEngine::Cancel() {
    const std::string saved = m_toTag;
    m_toTag.clear();
    std::string text = "CANCEL sip:chan@127.0.0.1:" + std::to_string(SipPort()) + " SIP/2.0\r\n" +
                       Headers("CANCEL", 1, m_inviteBranch) + "Content-Length: 0\r\n\r\n";
    m_toTag = saved;
    return text;
}

std::string IncomingEngine::Ack(int cseq, const std::string& body) {
    std::string text = "ACK sip:chan@127.0.0.1:" + std::to_string(SipPort()) + " SIP/2.0\r\n" +
                       Headers("ACK", cseq, "z9hG4bK-ack" + std::to_string(++m_nBranch));
    if (!body.empty()) text += "Content-Type: application/sdp\r\n";
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string IncomingEngine::InDialog(const std::string& method, int cseq,
                                     const std::string& extra, const std::string& body) {
    std::string text = method + " sip:chan@127.0.0.1:" + std::to_string(SipPort()) +
                       " SIP/2.0\r\n" +
                       Headers(method, cseq, "z9hG4bK-req" + std::to_string(++m_nBranch)) + extra;
    // A caller sending a body other than SDP names its type in extra, whose lines must each end in
    // CRLF.
    if (!body.empty() && extra.find("Content-Type") == std::string::npos) {
        text += "Content-Type: application/sdp\r\n";
    }
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::optional<SipReply> IncomingEngine::Answered(const std::string& formats) {
    if (!Started() || !Send(Invite(formats))) return std::nullopt;
    std::optional<SipReply> ok = NextStatus(200);
    if (ok) LearnToTag(*ok);
    return ok;
}

bool IncomingEngine::Connect(const std::string& formats) {
    // The order is needed: Answered learns the To tag that Ack writes. The engine handles the ACK
    // on its own time, so the status is polled.
    return Answered(formats) && Send(Ack()) &&
           WaitUntil([&] { return Call(0)->GetStatus() == QZAPI::QZ_CALL_CONNECTED; });
}

void IncomingEngine::LearnToTag(const SipReply& reply) {
    const std::string to = reply.Header("To");
    const size_t at = to.find(";tag=");
    // ";tag=ab;x=1" yields "ab". With no further semicolon the length is huge and substr stops at
    // the end of the text. A To without a tag leaves the earlier one in place.
    if (at != std::string::npos) m_toTag = to.substr(at + 5, to.find(';', at + 5) - at - 5);
}

} // namespace qztest
