#pragma once
// A running engine with a proxy site for the call proxy's tests: two far
// ends on plain UDP sockets, user 1000 calling user 2000 of the site
// through the engine, and the texts of their messages.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "registrar_engine.h"
#include "sip/CQZSIPProxySite.h"
#include "sip/CQZSIPServer.h"
#include "support/wait_until.h"

namespace qztest {

// A far end of the call: a socket and the messages it received.
struct Leg {
    UdpProbe sip;
    // The next message that is not a registrar probe.
    std::optional<SipReply> Next(int timeoutMs = 2000) {
        for (;;) {
            const std::optional<Datagram> got = sip.Receive(timeoutMs);
            if (!got) return std::nullopt;
            SipReply reply{std::string(got->bytes.begin(), got->bytes.end())};
            if (!reply.IsRequest("OPTIONS")) return reply;
        }
    }
    std::string Port() const { return std::to_string(sip.Port()); }
};

// An SDP offer or answer with its audio at 127.0.0.1 and the port.
inline std::string AudioSdp(uint16_t port) {
    return "v=0\r\n"
           "o=- 1 1 IN IP4 127.0.0.1\r\n"
           "s=-\r\n"
           "c=IN IP4 127.0.0.1\r\n"
           "t=0 0\r\n"
           "m=audio " + std::to_string(port) + " RTP/AVP 0\r\n"
           "a=rtpmap:0 PCMU/8000\r\n";
}

// Header lines and body of a message that carries the SDP.
inline std::string WithSdp(const std::string& sdp) {
    return "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
           "\r\n\r\n" + sdp;
}

// The audio port and connection address of a message's SDP.
inline std::string SdpLine(const SipReply& message, const std::string& prefix) {
    const size_t at = message.text.find("\r\n" + prefix);
    if (at == std::string::npos) return {};
    const size_t start = at + 2 + prefix.size();
    return message.text.substr(start, message.text.find("\r\n", start) - start);
}

class ProxyCallTest : public ::testing::Test {
  protected:
    explicit ProxyCallTest(std::map<std::string, std::string> settings = {})
        : engine(WithRecordRoute(std::move(settings))) {}

    static std::map<std::string, std::string> WithRecordRoute(
        std::map<std::string, std::string> settings) {
        settings["qzsrv.sip.proxy.site1.recordroute"] = "1";
        return settings;
    }

    void SetUp() override {
        ASSERT_TRUE(engine.Started());
        engine.reports.SetRoutingAnswer(""); // route by registration
        const std::string contact = "<sip:2000@127.0.0.1:" + callee.Port() + ">";
        engine.Server()->ProxySetUserInfo(0, "2000", "pw2000", std::time(nullptr), 3600,
                                          contact.c_str(), "", "callee", -1, "", 0);
        engine.AddUser(0, "1000", "pw1000");
    }

    std::string EnginePort() const {
        return std::to_string(engine.SipPort());
    }

    // An INVITE from the caller; `extra` are header lines.
    // `body` is the header lines and body after the Contact (none: an
    // empty body).
    std::string Invite(const std::string& uri, const std::string& extra = "",
                       const std::string& callId = "call-1", const std::string& body = "") {
        const std::string port = caller.Port();
        return "INVITE " + uri + " SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";rport;branch=z9hG4bK-inv-" + callId +
               "\r\n"
               "From: <sip:1000@127.0.0.1>;tag=caller\r\n"
               "To: <" + uri + ">\r\n"
               "Call-ID: " + callId + "@127.0.0.1\r\n"
               "CSeq: 1 INVITE\r\n"
               "Contact: <sip:1000@127.0.0.1:" + port + ">\r\n" + extra +
               (body.empty() ? "Content-Length: 0\r\n\r\n" : body);
    }

    bool CallerSends(const std::string& text) {
        return caller.sip.SendTo(engine.SipPort(), text);
    }
    bool CalleeSends(const std::string& text) {
        return callee.sip.SendTo(engine.SipPort(), text);
    }

    // A response of the callee to a request it received, with its tag and
    // Contact; the request's Record-Route is echoed (RFC 3261 12.1.1).
    std::string CalleeAnswer(const SipReply& request, const std::string& status,
                             const std::string& body = "") {
        std::string text = "SIP/2.0 " + status + "\r\n";
        size_t at = 0;
        while ((at = request.text.find("\r\nVia:", at)) != std::string::npos) {
            at += 2;
            text += request.text.substr(at, request.text.find("\r\n", at) - at) + "\r\n";
        }
        for (const char* name : {"From", "Call-ID", "CSeq", "Record-Route"}) {
            const std::string value = request.Header(name);
            if (!value.empty()) text += std::string(name) + ": " + value + "\r\n";
        }
        std::string to = request.Header("To");
        if (to.find("tag=") == std::string::npos) to += ";tag=callee";
        return text + "To: " + to + "\r\nContact: <sip:2000@127.0.0.1:" + callee.Port() +
               ">\r\n" + (body.empty() ? "Content-Length: 0\r\n\r\n" : body);
    }

    // A request of the caller in the dialog the 200 set up.
    std::string CallerInDialog(const std::string& method, const SipReply& ok, int cseq,
                               const std::string& body = "") {
        return method + " sip:2000@127.0.0.1:" + callee.Port() + " SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:" + caller.Port() + ";rport;branch=z9hG4bK-" +
               method + std::to_string(cseq) + "\r\n"
               "Route: " + ok.Header("Record-Route") + "\r\n"
               "From: <sip:1000@127.0.0.1>;tag=caller\r\n"
               "To: " + ok.Header("To") + "\r\n"
               "Call-ID: " + ok.Header("Call-ID") + "\r\n"
               "CSeq: " + std::to_string(cseq) + " " + method + "\r\n"
               "Max-Forwards: 70\r\n" +
               (body.empty() ? "Content-Length: 0\r\n\r\n" : body);
    }

    // Caller INVITE up to the callee's 180 relayed; the INVITE as it
    // reached the callee.
    std::optional<SipReply> RingingCall(const std::string& body = "",
                                        const std::string& callId = "call-1") {
        if (!CallerSends(Invite("sip:2000@127.0.0.1", "Max-Forwards: 70\r\n", callId, body)))
            return {};
        const auto trying = caller.Next();
        if (!trying || trying->Status() != 100) return {};
        auto forwarded = callee.Next();
        if (!forwarded || !forwarded->IsRequest("INVITE")) return {};
        if (!CalleeSends(CalleeAnswer(*forwarded, "180 Ringing"))) return {};
        const auto ringing = caller.Next();
        if (!ringing || ringing->Status() != 180) return {};
        return forwarded;
    }

    // A call set up to the caller's ACK relayed: the INVITE as it reached
    // the callee and the 200 as it reached the caller.
    std::optional<std::pair<SipReply, SipReply>> ConnectedCall(
        const std::string& offer = "", const std::string& answer = "",
        const std::string& callId = "call-1") {
        const auto forwarded = RingingCall(offer, callId);
        if (!forwarded || !CalleeSends(CalleeAnswer(*forwarded, "200 OK", answer))) return {};
        const auto ok = caller.Next();
        if (!ok || ok->Status() != 200 || !CallerSends(CallerInDialog("ACK", *ok, 1))) return {};
        const auto ack = callee.Next();
        if (!ack || !ack->IsRequest("ACK")) return {};
        return std::make_pair(*forwarded, *ok);
    }

    // A request of the callee in the dialog of the INVITE it received.
    std::string CalleeInDialog(const std::string& method, const SipReply& forwarded, int cseq,
                               const std::string& body = "") {
        return method + " sip:1000@127.0.0.1:" + caller.Port() + " SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:" + callee.Port() + ";rport;branch=z9hG4bK-callee-" +
               method + std::to_string(cseq) + "\r\n"
               "Route: " + forwarded.Header("Record-Route") + "\r\n"
               "From: " + forwarded.Header("To") + ";tag=callee\r\n"
               "To: " + forwarded.Header("From") + "\r\n"
               "Call-ID: " + forwarded.Header("Call-ID") + "\r\n"
               "CSeq: " + std::to_string(cseq) + " " + method + "\r\n"
               "Max-Forwards: 70\r\n" +
               (body.empty() ? "Content-Length: 0\r\n\r\n" : body);
    }

    size_t Sessions() {
        QZAPI::CMutexLock lock(engine.Server()->GetServerMutex());
        return engine.Server()->GetProxySite(0)->GetSessionCount();
    }

    RegistrarEngine engine;
    Leg caller;
    Leg callee;
};

} // namespace qztest
