#pragma once
#include <string>

namespace qzhost {

class HostEnvironment;

// The lines qzsiphost prints once the engine runs: the configuration file
// read (or that every setting has its default), the SIP address and port,
// the command port, the RTP port range and the log file.
std::string StartReport(HostEnvironment& environment);

} // namespace qzhost
