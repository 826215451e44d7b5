/*
 * Spawns the program and follows it through its process id and a flag that says whether its exit
 * status was collected. Wait and Stop poll Reap every 5 ms and send a signal only after it said
 * the process still runs, because the system may reuse the id of a collected process.
 */
#include "support/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace qztest {

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& log_path) {
    if (argv.empty()) {
        return;
    }
    const std::string out = log_path.empty() ? std::string("/dev/null") : log_path;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the opening of descriptor 1: both streams then share one file offset and do not
    // overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    // On failure the id stays -1, which makes Reap, Wait and Stop return at once.
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        m_pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

PeerProcess::~PeerProcess() { Stop(1000); }

bool PeerProcess::Reap(bool block) {
    if (m_pid <= 0 || m_bReaped) {
        return true;
    }
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // Zero comes only from the non-blocking call and means still running.
    if (done == 0) {
        return false;
    }
    m_bReaped = true;
    // A process ended by a signal keeps the exit code -1.
    if (done == m_pid && WIFEXITED(status)) {
        m_nExitCode = WEXITSTATUS(status);
    }
    return true;
}

bool PeerProcess::HasExited() { return Reap(false); }

int PeerProcess::Wait(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!Reap(false)) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(m_pid, SIGKILL);
            Reap(true);
            // The process may have exited by itself just before the kill; a time-out still reports
            // -1.
            m_nExitCode = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_nExitCode;
}

int PeerProcess::Stop(int grace_ms) {
    if (m_pid <= 0 || Reap(false)) {
        return m_nExitCode;
    }
    ::kill(m_pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    while (!Reap(false)) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(m_pid, SIGKILL);
            Reap(true);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_nExitCode;
}

}  // namespace qztest
