#pragma once
// The engine in the test's process with a proxy site, for the registrar's
// tests: a server whose clock a test can move on, a far end on a plain UDP
// socket that writes REGISTER texts and answers challenges with the digest
// of RFC 2617, and a recorder of the registrar's reports to the host.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "incoming_engine.h"
#include "sip/CQZSIPProxyReports.h"
#include "support/sip_engine.h"
#include "support/udp_probe.h"
#include "telephony/qz_object_factory.h"

namespace QZSIPAPI {
class CQZSIPServer;
class CQZSIPProxySite;
} // namespace QZSIPAPI

namespace qztest {

class RecordedRegistrations : public QZSIPAPI::CQZSIPProxyReports {
  public:
    RecordedRegistrations();
    ~RecordedRegistrations() override;
    void On_ProxyUserRegistered(int32_t site,
                                const QZSIPAPI::ProxyRegistration& registration) override;
    // The next report within the time, in order.
    std::optional<QZSIPAPI::ProxyRegistration> Next(int timeoutMs = 3000);
    size_t Count();

    // The call proxy's questions and reports: the routing answer given to
    // every new call, and the ends of calls as "code text" lines.
    std::string On_ProxyNewCallSession(int32_t site, const QZSIPAPI::ProxyCallParties& call,
                                       bool credited) override;
    void On_ProxyCallTransaction(int32_t site, const QZSIPAPI::ProxyCallParties& call,
                                 int32_t state, int32_t code, const std::string& text) override;
    void SetRoutingAnswer(const std::string& answer);
    std::vector<std::string> CallEnds();
    std::vector<bool> Credits();
    // The session ids of the new calls the host was asked about, in order.
    std::vector<uint32_t> SessionIds();

  private:
    std::string m_routingAnswer = "channel";
    std::vector<std::string> m_callEnds;
    std::vector<bool> m_credits;
    std::vector<uint32_t> m_sessionIds;
    std::mutex m_mutex;
    std::vector<QZSIPAPI::ProxyRegistration> m_reports;
    size_t m_nRead = 0;
};

// Parameters of a digest challenge (WWW- or Proxy-Authenticate).
struct DigestChallenge {
    std::string realm, nonce, qop, opaque, algorithm;
};
std::optional<DigestChallenge> ReadChallenge(const SipReply& reply);

class RegistrarEngine {
  public:
    // Site 1 serves "example.test;127.0.0.1", site 2 "other.test"; settings
    // given here go on top.
    explicit RegistrarEngine(const std::map<std::string, std::string>& extra = {});
    ~RegistrarEngine();

    bool Started() const { return m_pEngine && m_pEngine->Started(); }
    QZSIPAPI::CQZSIPServer* Server() const;
    uint16_t SipPort() const { return m_pEngine->SipPort(); }
    uint16_t RtpStart() const { return m_pEngine->RtpStart(); }
    QZSIPAPI::CQZSIPProxySite* Site(int32_t index) const;
    void AddUser(int32_t site, const std::string& user, const std::string& password);
    // Moves the server's clock on (or back).
    void ShiftClock(int64_t seconds);
    // Stops the server's clock where it is (shifts still apply).
    void FreezeClock();

    // A REGISTER of the user at the domain from the far end. `contact`
    // empty: <sip:user@127.0.0.1:far end port>; "-" none. `expires`
    // empty: no Expires header.
    std::string Register(const std::string& user, const std::string& domain,
                         const std::string& expires = "3600", const std::string& contact = "",
                         const std::string& authorization = "");
    // The Authorization (or Proxy-Authorization for 407) line answering the
    // challenge with the password; qop auth when the challenge offers it.
    static std::string Answer(const SipReply& challenge, const std::string& user,
                              const std::string& password, const std::string& uri);
    // REGISTER, challenge, answered REGISTER: the final response.
    std::optional<SipReply> RegisterWithPassword(const std::string& user,
                                                 const std::string& domain,
                                                 const std::string& password,
                                                 const std::string& expires = "3600",
                                                 const std::string& contact = "");
    bool Send(const std::string& text);
    // The next response (requests such as probes are skipped and kept).
    std::optional<SipReply> NextResponse(int timeoutMs = 2000);
    std::optional<SipReply> NextRequest(const std::string& method, int timeoutMs = 3000);

    UdpProbe sip;
    RecordedRegistrations reports;

  private:
    QZAPI::qz_object_factory m_factory;
    std::unique_ptr<SipEngine> m_pEngine;
    std::vector<SipReply> m_requests;
    int m_nCSeq = 0;
};

} // namespace qztest
