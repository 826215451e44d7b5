#pragma once
// A real peer (sipp, baresip, tshark) run in the background for an interop
// test: started without a shell, its standard output and error written to
// a file, waited for with a time limit, and stopped by its own process id
// (SIGTERM, then SIGKILL) when the object goes.

#include <string>
#include <sys/types.h>
#include <vector>

namespace qztest {

class PeerProcess {
public:
    // Starts argv[0] from PATH; output goes to `log_path` ("" = /dev/null).
    // Check IsRunning() or Pid().
    PeerProcess(const std::vector<std::string>& argv, const std::string& log_path);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Started() const { return m_pid > 0; }
    // The exit code once it ended within the time limit; -1 when it had to
    // be killed, crashed or never started.
    int Wait(int timeout_ms);
    // SIGTERM, then SIGKILL after grace_ms; the exit code as for Wait.
    int Stop(int grace_ms = 2000);
    bool HasExited();

private:
    bool Reap(bool block);

    pid_t m_pid = -1;
    bool m_bReaped = false;
    int m_nExitCode = -1;
};

}  // namespace qztest
