// qzsiphost: starts the engine through its environment, prints every event
// as one line on the main thread, and stops cleanly on SIGINT or SIGTERM.
// Exit codes: 0 after a clean stop, 1 when the engine could not start, 2 for
// a command line or configuration file that cannot be used.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "api/netcmd_transport.h"
#include "base/config.h"
#include "host/HostEnvironment.h"
#include "host/HostOptions.h"
#include "host/StopSignals.h"

namespace {

constexpr int kPumpMs = 10;

// The file as an absolute path, so the engine uses it as it is; "" with the
// reason printed when it cannot be read.
std::string UsableConfigFile(const std::string& file) {
    char resolved[PATH_MAX];
    if (::realpath(file.c_str(), resolved) == nullptr || ::access(resolved, R_OK) != 0) {
        std::fprintf(stderr, "qzsiphost: cannot read the configuration file %s: %s\n", file.c_str(),
                     std::strerror(errno));
        return {};
    }
    return resolved;
}

void PrintEvents(qzhost::HostEnvironment& environment) {
    for (const std::string& line : environment.TakeLines())
        std::printf("event: %s\n", line.c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const qzhost::HostOptions options = qzhost::ParseHostOptions(argc, argv);
    if (options.help || !options.error.empty()) {
        if (!options.error.empty())
            std::fprintf(stderr, "qzsiphost: %s\n", options.error.c_str());
        std::fputs(qzhost::HostUsage(), options.help ? stdout : stderr);
        return options.help ? 0 : 2;
    }
    if (!options.configFile.empty()) {
        const std::string file = UsableConfigFile(options.configFile);
        if (file.empty())
            return 2;
        QZAPI::SetConfigString("qzsrv.config.filename", file.c_str());
    }

    qzhost::StopSignals stopSignals;
    if (!stopSignals.Installed()) {
        std::fprintf(stderr, "qzsiphost: cannot install the SIGINT and SIGTERM handlers\n");
        return 1;
    }
    qzhost::HostEnvironment environment;
    if (!environment.Start()) {
        std::fprintf(
            stderr,
            "qzsiphost: the engine could not start; is command port %d taken by another "
            "program? The log file %s tells more.\n",
            QZAPI::GetConfigInt("qzsrv.net.port", 9220),
            QZAPI::GetConfigString("qzsrv.log.filename", "(in /tmp/qzsip-<uid>/)").c_str());
        environment.Stop();
        return 1;
    }
    std::printf("qzsiphost: engine started, %d channels, command server on 127.0.0.1:%d; "
                "SIGINT (Ctrl-C) or SIGTERM stops it\n",
                environment.GetChannelCount(), QZAPI::GetNetCmdServerPort());

    int signal = 0;
    while (signal == 0) {
        signal = stopSignals.WaitForStop(kPumpMs);
        PrintEvents(environment);
    }
    std::printf("qzsiphost: stopping (signal %d)\n", signal);
    environment.Stop();
    PrintEvents(environment);
    std::printf("qzsiphost: stopped\n");
    return 0;
}
