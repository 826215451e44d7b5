#pragma once
// The host of the proxy interop tests: registers itself for the proxy's
// reports, routes every call by registration (or gives every one the
// answer it was made with) and records the users that registered and the
// ends of calls.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sip/CQZSIPProxyReports.h"
#include "support/sip_engine.h"

namespace qztest {

// One proxy site for 127.0.0.1 that record-routes, warnings in the log;
// `more` adds to it or overrides it.
inline SipEngine::Settings ProxySiteSettings(const SipEngine::Settings& more = {}) {
    SipEngine::Settings settings{{"qzsrv.sip.proxy.sites.num", "1"},
                                 {"qzsrv.sip.proxy.site1.domain", "127.0.0.1"},
                                 {"qzsrv.sip.proxy.site1.recordroute", "1"},
                                 {"qzsrv.log.level", "2"}};
    for (const auto& [key, value] : more) settings[key] = value;
    return settings;
}

class ProxyHost : public QZSIPAPI::CQZSIPProxyReports {
  public:
    explicit ProxyHost(std::string routing = "") : routing(std::move(routing)) {
        QZSIPAPI::SetSIPProxyReports(this);
    }
    ~ProxyHost() override { QZSIPAPI::SetSIPProxyReports(nullptr); }
    void On_ProxyUserRegistered(int32_t, const QZSIPAPI::ProxyRegistration& r) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (r.expires > 0) registered.push_back(r.user);
    }
    std::string On_ProxyNewCallSession(int32_t, const QZSIPAPI::ProxyCallParties&,
                                       bool) override {
        return routing;
    }
    void On_ProxyCallTransaction(int32_t, const QZSIPAPI::ProxyCallParties&, int32_t,
                                 int32_t code, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        ends.push_back(std::to_string(code) + " " + text);
    }
    std::vector<std::string> Registered() {
        std::lock_guard<std::mutex> lock(mutex);
        return registered;
    }
    std::vector<std::string> Ends() {
        std::lock_guard<std::mutex> lock(mutex);
        return ends;
    }

  private:
    const std::string routing;
    std::mutex mutex;
    std::vector<std::string> registered;
    std::vector<std::string> ends;
};

} // namespace qztest
