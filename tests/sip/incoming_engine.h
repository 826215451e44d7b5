#pragma once
// The engine in the test's process (SipEngine: free SIP, command and RTP
// ports, one span of two channels, G.711) with
// its real stack, event handler and span thread, and a far end that is a
// plain UDP socket speaking SIP texts and RTP. The tests of incoming calls,
// requests, ending and media play the far end with these texts and look
// at the calls through their controls.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/sip_engine.h"
#include "support/udp_probe.h"

namespace QZSIPAPI {
class CQZSIPAPICC;
class CQZSIPAPIChan;
class CQZSIPServer;
} // namespace QZSIPAPI

namespace qztest {

// One SIP message the engine sent to the far end.
struct SipReply {
    std::string text;
    std::string StartLine() const;
    std::string Header(const std::string& name) const;
    int Status() const;
    bool IsRequest(const std::string& method) const;
    // A 200 OK answering this request, from its Via, From, To, Call-ID and
    // CSeq.
    std::string OkText() const;
};

class IncomingEngine {
  public:
    // Settings the test wants on top of the defaults, set before the start.
    explicit IncomingEngine(const std::vector<std::pair<std::string, std::string>>& extra = {});
    ~IncomingEngine();
    IncomingEngine(const IncomingEngine&) = delete;
    IncomingEngine& operator=(const IncomingEngine&) = delete;

    bool Started() const { return m_pEngine->Started(); }
    uint16_t SipPort() const;
    uint16_t RtpStart() const { return m_nRtpStart; }
    QZSIPAPI::CQZSIPAPIChan* Channel(int32_t number) const;
    QZSIPAPI::CQZSIPAPICC* Call(int32_t number) const;
    QZSIPAPI::CQZSIPServer* Server() const { return m_pEngine->Server(); }
    SipEngine& Engine() { return *m_pEngine; }

    // ---- the far end ----
    bool Send(const std::string& text);
    // The next SIP message within the time, skipping none.
    std::optional<SipReply> Next(int timeoutMs = 2000);
    // The next response with this status (others are skipped).
    std::optional<SipReply> NextStatus(int status, int timeoutMs = 2000);
    std::optional<SipReply> NextRequest(const std::string& method, int timeoutMs = 2000);

    // Texts of one dialog of the far end: an INVITE (with an SDP offer of
    // `formats` at the RTP probe, or none when empty) and the requests that
    // follow it in the dialog, with the To tag learned from a response.
    std::string Invite(const std::string& formats = "0", const std::string& extraHeaders = "",
                       int cseq = 1);
    std::string Cancel();
    std::string Ack(int cseq = 1, const std::string& body = "");
    std::string InDialog(const std::string& method, int cseq, const std::string& extra = "",
                         const std::string& body = "");
    void LearnToTag(const SipReply& reply);
    // Sends an INVITE of `formats` and waits for its 200 (auto-answer on),
    // learning the To tag; the 200, or nothing.
    std::optional<SipReply> Answered(const std::string& formats = "0");
    // The same, acknowledged and connected on channel 0.
    bool Connect(const std::string& formats = "0");
    const std::string& CallId() const { return m_callId; }
    const std::string& FromTag() const { return m_fromTag; }
    const std::string& ToTag() const { return m_toTag; }

    // An SDP body that offers the formats at the RTP probe.
    std::string Sdp(const std::string& formats) const;

    UdpProbe sip;
    UdpProbePair rtp;

  private:
    std::string Headers(const std::string& method, int cseq, const std::string& branch) const;

    uint16_t m_nRtpStart = 0;
    std::unique_ptr<SipEngine> m_pEngine;
    std::string m_callId;
    std::string m_fromTag;
    std::string m_toTag;
    std::string m_inviteBranch;
    int m_nBranch = 0;
};

} // namespace qztest
