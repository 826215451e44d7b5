#pragma once
// The whole engine in the test's process, as a host drives it: the SIP
// server built through the SIP object factory on 127.0.0.1 with free SIP
// and command ports and no NAT discovery, started, and a command client
// that handles every channel. Settings a test gives go in before the
// engine starts; everything is stopped and destroyed with the object.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/LineClient.h"
#include "support/scoped_settings.h"

namespace QZAPI {
struct qz_object_factory;
}

namespace QZSIPAPI {
class CQZSIPServer;
}

namespace qztest {

class SipEngine {
  public:
    using Settings = std::map<std::string, std::string>;

    // Two channels and G.711 unless the settings say otherwise; the objects
    // come from the SIP object factory, or from the one given.
    explicit SipEngine(const Settings& settings = {},
                       const QZAPI::qz_object_factory* factory = nullptr);
    ~SipEngine();
    SipEngine(const SipEngine&) = delete;
    SipEngine& operator=(const SipEngine&) = delete;

    bool Started() const { return m_bStarted && m_pClient && m_pClient->Connected(); }
    uint16_t SipPort() const { return m_nSipPort; }
    // The first RTP port: channel n's call uses this + 4 n (RTCP one more).
    uint16_t RtpStart() const { return m_nRtpStart; }
    QZSIPAPI::CQZSIPServer* Server() const { return m_pServer; }

    // Sends one command line (the line feed is added).
    bool Command(const std::string& line);
    // The next event line that begins with `prefix`, skipping others (kept
    // in Seen()); nothing when none came in time.
    std::optional<std::string> WaitFor(const std::string& prefix,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    const std::vector<std::string>& Seen() const { return m_seen; }

  private:
    ScopedSettings m_settings;
    QZSIPAPI::CQZSIPServer* m_pServer = nullptr;
    bool m_bStarted = false;
    uint16_t m_nSipPort = 0;
    // Ports for up to 256 channels.
    static constexpr int kRtpPorts = 4 * 256;
    uint16_t m_nRtpStart = 0;
    std::unique_ptr<LineClient> m_pClient;
    std::vector<std::string> m_seen;
};

// The value of a field of an event line ("Idle CH 0|CODE 486|DESC Busy
// Here": Field(line, "CODE") is "486"); empty when absent.
std::string EventField(const std::string& line, const std::string& key);

}  // namespace qztest
