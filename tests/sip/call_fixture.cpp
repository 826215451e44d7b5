/*
 * Runs a SIP call control against a group whose queues take the place of the network. The
 * constructor opens and configures the group and its event queue before the call control is opened
 * on it, and the destructor undoes this in reverse. TakeSent empties the send queue into plain
 * texts. In the other direction Respond builds a response out of the request's own headers,
 * Receive pushes it and pumps the group until an event comes up, and the call then takes that
 * event. The free functions cut headers, start lines and bodies out of raw texts and build SDP.
 */
#include "call_fixture.h"

#include "sipstack/CSIPProcessThread.h"
#include "sipstack/sip_cmd.h"
#include "sipstack/sip_group.h"
#include "support/free_ports.h"

namespace qztest {

using namespace QZSIPAPI;

namespace {

// The result stays in network byte order, as inet_pton writes it; Dotted expects the same order
// and is the inverse.
uint32_t Ip(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

std::string Dotted(uint32_t addr) {
    in_addr a{};
    a.s_addr = addr;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

}  // namespace

bool TestCallControl::FindCallAccount(const std::string& host, const std::string& /*user*/,
                                      QZSIPCallAccount& out) {
    // Domains are compared exactly, case included, and the first match wins. Without a match, out
    // keeps what the caller had in it.
    for (const auto& [domain, account] : accounts) {
        if (domain == host) {
            out = account;
            return true;
        }
    }
    return false;
}

bool TestCallControl::GetDefaultCallAccount(QZSIPCallAccount& out) {
    if (hasDefault) out = defaultAccount;
    return hasDefault;
}

CallFixture::CallFixture() {
    // Set before the group and the call control are opened, so anything they read from the
    // settings then already sees this range.
    rtpPorts.Set("qzsrv.sip.rtpstartrange", FreeUdpPortRange(8));
    EXPECT_EQ(0, group.Open());
    sip_group_config config;
    std::snprintf(config.ip, sizeof config.ip, "%s", kLocal);
    config.port = kLocalPort;
    EXPECT_EQ(0, group.SetConfig(&config));
    group.SetMappedAddress(kLocal, kLocalPort);
    group.SetUseLocalAddress(true);
    group.SetUserAgent("QZAPISIPUA");
    EXPECT_EQ(0, group.CreateEventQueue());
    cc.group = &group;
    ParseCodecTable("0,8", cc.settings.preferedCodecs, "qzsrv.sip.prefered.codec");
    cc.settings.publicIPInRTP = "";
    cc.SetAutoTransfer(1);
    cc.OnOpen();
}

CallFixture::~CallFixture() {
    // The call closes while its group and event queue still exist. The members follow in reverse
    // order of declaration, so cc is gone before the group it points to.
    cc.OnClose();
    group.DestroyEventQueue();
}

std::vector<Sent> CallFixture::TakeSent() {
    std::vector<Sent> sent;
    sip_cmd record;
    while (group.GetStack()->SendQueue().Pop(record, false)) {
        Sent s;
        // The text is taken by its length, so it does not depend on a terminating zero in the
        // buffer.
        s.text.assign(record.buffer.data(), record.length);
        s.address = Dotted(record.dst_addr);
        s.port = record.dst_port;
        sent.push_back(std::move(s));
    }
    return sent;
}

Sent CallFixture::OnlySent() {
    std::vector<Sent> sent = TakeSent();
    EXPECT_EQ(1u, sent.size());
    // A wrong count fails the test but does not stop it, so an empty queue must still give a
    // value. Surplus messages have left the queue too and cannot be read again.
    return sent.empty() ? Sent{} : sent.front();
}

bool CallFixture::Receive(const std::string& text, QZSIPEvent* event, const char* from,
                          uint16_t port) {
    sip_cmd record = MakeSipCmd(text.data(), static_cast<uint32_t>(text.size()));
    record.src_addr = Ip(from);
    record.src_port = port;
    record.dst_addr = Ip(kLocal);
    record.dst_port = kLocalPort;
    group.GetStack()->ReceiveQueue().Push(std::move(record));
    QZSIPEvent local;
    QZSIPEvent& out = event != nullptr ? *event : local;
    // One GetEvent call may bring no event although a message was queued, so it is repeated. With
    // the queue empty, the rounds i = 0, 1 and 2 go on and i = 3 gives up, which makes four tries;
    // 100 is the upper limit.
    for (int i = 0; i < 100; ++i) {
        if (group.GetEvent(0, &out) == 0) return true;
        if (group.GetStack()->ReceiveQueue().Count() == 0 && i > 2) break;
    }
    return false;
}

std::string CallFixture::ResponseText(const std::string& request, int status,
                                       const std::string& reason, const std::string& extraHeaders,
                                       const std::string& body) const {
    std::string text = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
    text += "Via: " + HeaderOf(request, "Via") + "\r\n";
    text += "From: " + HeaderOf(request, "From") + "\r\n";
    std::string to = HeaderOf(request, "To");
    // A 100 gets no tag of ours. A request inside a dialog already has the tag in its To, and
    // adding a second one would break the match.
    if (status != 100 && to.find(";tag=") == std::string::npos) to += ";tag=" + peerTag;
    text += "To: " + to + "\r\n";
    text += "Call-ID: " + HeaderOf(request, "Call-ID") + "\r\n";
    text += "CSeq: " + HeaderOf(request, "CSeq") + "\r\n";
    // Inserted as it stands, so each extra header must bring its own CRLF.
    text += extraHeaders;
    if (body.empty()) {
        text += "Content-Length: 0\r\n\r\n";
    } else {
        text += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body;
    }
    return text;
}

bool CallFixture::Respond(const std::string& request, int status, const std::string& reason,
                          const std::string& extraHeaders, const std::string& body, bool record) {
    QZSIPEvent event;
    // False means either that the response raised no event or, further down, that the call did not
    // take it. The connection id check shows that the group matched the response to this call.
    if (!Receive(ResponseText(request, status, reason, extraHeaders, body), &event)) return false;
    EXPECT_EQ(static_cast<uint32_t>(cc.GetConnectionId()), event.connection_id);
    return cc.TakeEventMessage(&group, event.code, record);
}

std::string HeaderOf(const std::string& text, const std::string& name) {
    // The leading CRLF ties the name to the start of a line, so "To" is not found inside
    // "Refer-To:". Case matters, and the first of several equal headers is returned.
    const std::string key = "\r\n" + name + ":";
    const size_t at = text.find(key);
    if (at == std::string::npos) return {};
    size_t start = at + key.size();
    while (start < text.size() && text[start] == ' ') ++start;
    const size_t end = text.find("\r\n", start);
    // If no CRLF follows, end is npos and the count is huge; substr then stops at the end of the
    // text.
    return text.substr(start, end - start);
}

std::string StartLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

std::string BodyOf(const std::string& text) {
    const size_t at = text.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : text.substr(at + 4);
}

std::unique_ptr<sip_msg> Parsed(const std::string& text) {
    auto message = std::make_unique<sip_msg>();
    QZSIPEvent event;
    message->Parse(std::string_view(text), &event);
    return message;
}

std::string SdpBody(const std::string& address, int port, const std::string& formats,
                    const std::vector<std::string>& attributes) {
    std::string body = "v=0\r\no=peer 1 1 IN IP4 " + address + "\r\ns=-\r\nc=IN IP4 " + address +
                       "\r\nt=0 0\r\nm=audio " + std::to_string(port) + " RTP/AVP " + formats +
                       "\r\n";
    // These lines follow the m= line and so belong to the audio stream. Callers pass "sendonly",
    // without "a=" or CRLF.
    for (const std::string& a : attributes) body += "a=" + a + "\r\n";
    return body;
}

}  // namespace qztest
