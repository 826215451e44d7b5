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

class CQZSIPProxyReports {
  public:
    virtual ~CQZSIPProxyReports() = default;

    virtual void On_ProxyUserRegistered(int32_t site, const ProxyRegistration& registration) = 0;
};

// Registers the environment (null clears it); it must outlive its
// registration.
void SetSIPProxyReports(CQZSIPProxyReports* reports);
CQZSIPProxyReports* GetSIPProxyReports();

} // namespace QZSIPAPI
