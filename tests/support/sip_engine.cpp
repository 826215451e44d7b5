#include "support/sip_engine.h"

#include <cstdlib>

#include "api/netcmd_transport.h"
#include "sip/CQZSIPServer.h"
#include "sip/sip_object_factory.h"
#include "sipstack/CQZSIPGroup.h"
#include "support/free_ports.h"
#include "telephony/QZNetCmdServerAddress.h"
#include "telephony/qz_object_factory.h"

namespace qztest {

SipEngine::SipEngine(const Settings& settings, const QZAPI::qz_object_factory* factory) {
    m_settings.Set("qzsrv.sip.ip.address", "127.0.0.1");
    m_settings.Set("qzsrv.sip.ip.port", 0);
    m_settings.Set("qzsrv.sip.use.nat.addr", 1);
    m_settings.Set("qzsrv.sip.dyn.map.rtp", 0);
    m_settings.Set("qzsrv.set.process.priority", 0);
    m_settings.Set("qzsrv.sip.prefered.codec", "0,8");
    m_settings.Set("qzsrv.sip.channum.per.span", 2);
    m_settings.Set("qzsrv.sip.reg.client.num", 0);
    // RTP ports of the engine's own: engines of tests that run side by side
    // would otherwise all take the default range.
    m_nRtpStart = FreeUdpPortRange(kRtpPorts);
    m_settings.Set("qzsrv.sip.rtpstartrange", m_nRtpStart);
    m_settings.Set("qzsrv.sip.rtpendrange", m_nRtpStart + kRtpPorts);
    for (const auto& [key, value] : settings) m_settings.Set(key, value);
    if (const auto given = settings.find("qzsrv.sip.rtpstartrange"); given != settings.end())
        m_nRtpStart = static_cast<uint16_t>(std::atoi(given->second.c_str()));
    QZAPI::SetObjectFactory(factory != nullptr ? factory : &QZSIPAPI::GetSIPObjectFactory());
    QZAPI::SetNetCmdServerAddress("127.0.0.1", 0, 0);
    m_pServer = QZAPI::CreateFactoryObjectAs<QZSIPAPI::CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER);
    if (m_pServer == nullptr || !m_pServer->Init() || !m_pServer->Start()) return;
    QZSIPAPI::sip_group_config config;
    if (QZSIPAPI::CQZSIPGroup* group = m_pServer->GetSIPGroup()) group->GetConfig(&config);
    m_nSipPort = config.port;
    m_pClient = std::make_unique<LineClient>(QZAPI::GetNetCmdServerPort());
    if (!m_pClient->Connected()) return;
    // An event reaches only a client whose Handle has run, and the command
    // server takes the connection and its lines on its own thread: the
    // answer to a later command shows the Handle ran (one client's lines run
    // in order), so nothing the test sets off after this can be missed.
    const std::string last = std::to_string(m_pServer->GetChannelCount() - 1);
    if (!Command("Handle Begin 0|End " + last) || !Command("GetChanStatus CH " + last) ||
        !WaitFor("Status CH " + last + "|"))
        return;
    m_seen.clear();
    m_bStarted = true;
}

SipEngine::~SipEngine() {
    m_pClient.reset();
    if (m_pServer != nullptr) {
        m_pServer->Stop();
        m_pServer->Uninit();
        QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, m_pServer);
    }
    QZAPI::SetObjectFactory(nullptr);
}

bool SipEngine::Command(const std::string& line) {
    return m_pClient != nullptr && m_pClient->Send(line + "\n");
}

std::optional<std::string> SipEngine::WaitFor(const std::string& prefix,
                                              std::chrono::milliseconds timeout) {
    if (m_pClient == nullptr) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        std::optional<std::string> line = m_pClient->ReadLine(left);
        if (!line) return std::nullopt;
        m_seen.push_back(*line);
        if (line->compare(0, prefix.size(), prefix) == 0) return line;
    }
}

std::string EventField(const std::string& line, const std::string& key) {
    size_t start = 0;
    while (start <= line.size()) {
        size_t bar = line.find('|', start);
        if (bar == std::string::npos) bar = line.size();
        const std::string field = line.substr(start, bar - start);
        if (field.compare(0, key.size() + 1, key + " ") == 0) return field.substr(key.size() + 1);
        start = bar + 1;
    }
    return {};
}

}  // namespace qztest
