#pragma once
// A program run by a test while the test talks to it: its standard output and
// standard error come back through one pipe, read line by line. A program
// still running when the object goes is killed by its process id.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qztest {

class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // The next output line; empty when none came in time or the output ended.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // The first output line that holds the text; empty when none came in time.
    std::optional<std::string> WaitForLine(const std::string& text,
                                           std::chrono::milliseconds timeout);
    // Every output line read so far.
    const std::vector<std::string>& Lines() const { return m_lines; }

    bool Signal(int signal);
    // The exit code once it exited within the time; -1 when it did not (or
    // ended by a signal).
    int Wait(std::chrono::milliseconds timeout);

  private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
    bool m_reaped = false;
};

} // namespace qztest
