/*
 * Runs a program with both output streams on one pipe and returns its output as lines, against
 * deadlines on the steady clock. ReadLine alone reads the pipe; WaitForLine and Wait call it, so
 * lines they pass over are kept in m_lines but not returned again. Once Wait has collected the
 * exit status, m_reaped bars further signals and waits, because the system may reuse the process
 * id.
 */
#include "support/ChildProcess.h"

#include "support/line_buffer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace qztest {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copies made as descriptors 1 and 2
    // lose that flag and stay open.
    if (argv.empty() || ::pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end goes next: while it is open, reading never reports the end of the
    // output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return;
    }
    m_pid = pid;
    m_output = out[0];
}

ChildProcess::~ChildProcess() {
    // Waiting after the kill collects the process, so no zombie is left.
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0)
        ::close(m_output);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered lines come before the deadline check, so even a zero timeout returns a line
        // already held.
        if (std::optional<std::string> line = TakeLine(m_buffer)) {
            m_lines.push_back(*line);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (m_output < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd entry{m_output, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char bytes[4096];
        const ssize_t got = ::read(m_output, bytes, sizeof bytes);
        if (got <= 0)
            return std::nullopt;
        m_buffer.append(bytes, static_cast<size_t>(got));
    }
}

std::optional<std::string> ChildProcess::WaitForLine(const std::string& text,
                                                     std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Only the time left is passed on, so many unrelated lines cannot stretch the total wait.
        std::optional<std::string> line = ReadLine(left);
        if (!line || line->find(text) != std::string::npos)
            return line;
    }
}

bool ChildProcess::Signal(int signal) {
    return m_pid > 0 && !m_reaped && ::kill(m_pid, signal) == 0;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0 || m_reaped)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            // Output written just before the exit may still sit in the pipe, so it is moved into
            // m_lines first.
            while (ReadLine(std::chrono::milliseconds(100))) {
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        // Keep the pipe drained so the program never blocks on its output.
        ReadLine(std::chrono::milliseconds(10));
    }
}

} // namespace qztest
