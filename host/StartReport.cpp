/*
 * Builds the start text from live engine state, so it is meant for after a successful start. The
 * configuration, command and log lines are always present; the SIP and RTP lines appear together
 * or not at all.
 */
#include "host/StartReport.h"

#include "api/netcmd_transport.h"
#include "host/HostEnvironment.h"
#include "sip/CQZSIPServer.h"
#include "sipstack/CQZSIPGroup.h"
#include "telephony/CQZServer.h"

namespace qzhost {

std::string StartReport(HostEnvironment& environment) {
    const std::string& config = environment.GetConfigFileRead();
    std::string report = "qzsiphost: configuration: " +
                         (config.empty() ? std::string("defaults (no file found)") : config) + "\n";
    // The cast gives null for no server or another server type, which the next test handles.
    auto* server = dynamic_cast<QZSIPAPI::CQZSIPServer*>(QZAPI::GetServer());
    QZSIPAPI::sip_group_config sip;
    if (server != nullptr && server->GetSIPGroup() != nullptr &&
        server->GetSIPGroup()->GetConfig(&sip) == 0) {
        report += "qzsiphost: SIP on " + std::string(sip.ip[0] != '\0' ? sip.ip : "0.0.0.0") +
                  ":" + std::to_string(sip.port) + " (UDP)\n";
        const QZAPI::QZRange& rtp = server->GetRTPRange();
        report += "qzsiphost: RTP ports " + std::to_string(rtp.first) + " to " +
                  std::to_string(rtp.last) + "\n";
    }
    report += "qzsiphost: commands on 127.0.0.1:" + std::to_string(QZAPI::GetNetCmdServerPort()) +
              " (TCP)\n";
    report += "qzsiphost: log file " + environment.GetLogFile() + "\n";
    return report;
}

} // namespace qzhost
