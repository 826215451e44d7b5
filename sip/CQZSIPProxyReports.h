#pragma once
// What the built-in registrar reports to the environment directly, without
// an event line: a user of a proxy site registered, refreshed, unregistered
// or expired. The environment implements it and registers itself; without
// one every report is dropped. Reports come from the server thread (the
// registrar and the per-second check) and from the host's thread (a user
// set with a registration), so an implementation queues or is thread-safe.
#include <cstdint>
#include <string>

namespace QZSIPAPI {

// One registration of a proxy site's user as it is recorded.
struct ProxyRegistration {
    std::string user;
    int64_t regTime = 0; // seconds since 1970
    int32_t expires = 0; // 0: not registered
    std::string contact;
    std::string mappedContact;
    std::string userAgent;
    int32_t natType = -1;
    std::string from;
    std::string to;
    std::string sourceAddress;
    uint16_t sourcePort = 0;
};

// The parties of a relayed call as the host sees them.
struct ProxyCallParties {
    uint32_t sessionId = 0; // the caller's connection id
    std::string from;
    std::string to;
    std::string requestUri;
    std::string via;
    std::string sourceAddress;
    uint16_t sourcePort = 0;
    std::string realContact;
    int64_t beginTime = 0;
    int64_t endTime = 0;
};

class CQZSIPProxyReports {
  public:
    virtual ~CQZSIPProxyReports() = default;

    virtual void On_ProxyUserRegistered(int32_t site, const ProxyRegistration& registration) = 0;

    // The routing text for a new INVITE to a site's domain: "channel" gives
    // it to one of the engine's channels, "unauthorized" challenges the
    // caller, "sip:..." or a "|" instruction names the target, anything else
    // routes by the callee's registration. `credited` is true when the
    // caller proved to be the From user of the site.
    virtual std::string On_ProxyNewCallSession(int32_t /*site*/, const ProxyCallParties& /*call*/,
                                               bool /*credited*/) {
        return "channel";
    }
    // A session changed state (the numbers of ProxySessionState).
    virtual void On_ProxyCallSessionStatus(int32_t /*site*/, const ProxyCallParties& /*call*/,
                                           int32_t /*state*/) {}
    // A call ended or was refused: its last state and the answer's code
    // and text (code 0: ended well).
    virtual void On_ProxyCallTransaction(int32_t /*site*/, const ProxyCallParties& /*call*/,
                                         int32_t /*state*/, int32_t /*code*/,
                                         const std::string& /*text*/) {}
};

// Registers the environment (null clears it); it must outlive its
// registration.
void SetSIPProxyReports(CQZSIPProxyReports* reports);
CQZSIPProxyReports* GetSIPProxyReports();

} // namespace QZSIPAPI
