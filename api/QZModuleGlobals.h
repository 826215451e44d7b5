#pragma once
#include <memory>

#include "base/CMutex.h"

namespace QZAPI {

class CTimerThread;
class NetCmdServerRegistration;
class NetCmdEventLineWriter;

// The process-wide objects that exist from program start to program end,
// before any environment, and that no environment's start or stop creates or
// destroys. They are built in a fixed order when the program loads and
// destroyed in the reverse order when it ends:
//   the configuration store (its thread started at once, idle until a file
//   is loaded; the log-line queue is built just before it so that it
//   outlives the store, which logs), the log-line queue, the call-sequence
//   mutex, the host's address list, the global timer thread (started at
//   once, time-critical); then the registrations through which the object
//   model reaches the command server and the event-line writers.
class QZModuleGlobals {
  public:
    // The globals, built on first use at the latest.
    static QZModuleGlobals& Get();

    QZModuleGlobals(const QZModuleGlobals&) = delete;
    QZModuleGlobals& operator=(const QZModuleGlobals&) = delete;

  private:
    QZModuleGlobals();
    ~QZModuleGlobals();

    std::unique_ptr<CTimerThread> m_pTimerThread;
    std::unique_ptr<NetCmdServerRegistration> m_pCmdServer;
    std::unique_ptr<NetCmdEventLineWriter> m_pEventWriter;
};

// Guards the command sequence counter (NextCmdSequence).
CMutex& CallSequenceMutex();

} // namespace QZAPI
