// qzsiphost: starts the engine through its environment, prints every event
// as one line on the main thread, and stops cleanly on SIGINT, SIGTERM or SIGHUP, ending every call first.
// Exit codes: 0 after a clean stop, 1 when the engine could not start, 2 for
// a command line or configuration file that cannot be used.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "api/netcmd_transport.h"
#include "base/config.h"
#include "host/HostEnvironment.h"
#include "host/HostOptions.h"
#include "host/HostSoundFiles.h"
#include "host/StartReport.h"
#include "host/StopSignals.h"

namespace {

constexpr int kPumpMs = 10;

// The file as an absolute path, so the engine uses it as it is; "" with the
// reason printed when it cannot be read or is no regular file.
std::string UsableConfigFile(const std::string& file) {
    char resolved[PATH_MAX];
    if (::realpath(file.c_str(), resolved) == nullptr || ::access(resolved, R_OK) != 0) {
        std::fprintf(stderr, "qzsiphost: cannot read the configuration file %s: %s\n", file.c_str(),
                     std::strerror(errno));
        return {};
    }
    struct stat status {};
    if (::stat(resolved, &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fprintf(stderr, "qzsiphost: the configuration file %s is not a regular file\n",
                     file.c_str());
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

    qzhost::HostSoundFiles soundFiles;
    if (!options.soundMicrophone.empty()) {
        std::string error;
        if (!soundFiles.Open(options.soundMicrophone, options.soundSpeaker, &error)) {
            std::fprintf(stderr, "qzsiphost: %s\n", error.c_str());
            return 2;
        }
    }

    qzhost::StopSignals stopSignals;
    if (!stopSignals.Installed()) {
        std::fprintf(stderr, "qzsiphost: cannot install the SIGINT, SIGTERM and SIGHUP handlers\n");
        return 1;
    }
    qzhost::HostEnvironment environment;
    if (!environment.Start()) {
        std::fprintf(stderr, "qzsiphost: the engine could not start: %s. The log file %s tells more.\n",
                     environment.GetStartFailure().c_str(), environment.GetLogFile().c_str());
        environment.Stop();
        return 1;
    }
    std::fputs(qzhost::StartReport(environment).c_str(), stdout);
    std::printf("qzsiphost: engine started, %d channels, command server on 127.0.0.1:%d; "
                "SIGINT (Ctrl-C), SIGTERM or SIGHUP stops it\n",
                environment.GetChannelCount(), QZAPI::GetNetCmdServerPort());

    int signal = 0;
    while (signal == 0) {
        signal = stopSignals.WaitForStop(kPumpMs);
        PrintEvents(environment);
    }
    std::printf("qzsiphost: stopping (signal %d)\n", signal);
    environment.Stop();
    PrintEvents(environment);
    if (!soundFiles.Save()) std::fprintf(stderr, "qzsiphost: cannot write the speaker file\n");
    std::printf("qzsiphost: stopped\n");
    return 0;
}
