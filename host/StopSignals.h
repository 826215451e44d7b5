#pragma once

namespace qzhost {

// SIGINT, SIGTERM and SIGHUP ask the program to stop: while an object lives, each
// signal is only recorded (on whichever thread takes it), and WaitForStop
// tells the main thread.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Installed() const { return m_installed; }
    // Waits up to ms for a stop request; the signal number, 0 when none came.
    int WaitForStop(int ms);

  private:
    bool m_installed = false;
};

} // namespace qzhost
