#include "api/QZModuleGlobals.h"

#include <cstdint>

#include "api/NetCmdEventLineWriter.h"
#include "api/NetCmdServerRegistration.h"
#include "api/netcmd_transport.h"
#include "base/CTimerThread.h"
#include "base/HostAddresses.h"
#include "base/config.h"
#include "base/log_queue.h"
#include "telephony/CQZEventLineWriter.h"
#include "telephony/CQZNetCmdServerInterface.h"

namespace QZAPI {
namespace {

// Holds 5000 at load, so the first number handed out is 5001.
uint16_t g_cmdSequence = 5000;

} // namespace

CMutex& CallSequenceMutex() {
    static CMutex mutex;
    return mutex;
}

QZModuleGlobals& QZModuleGlobals::Get() {
    static QZModuleGlobals globals;
    return globals;
}

// Each step builds a function-local static, so the reverse order at the end
// of the program follows from the order here.
QZModuleGlobals::QZModuleGlobals()
    : m_pCmdServer(std::make_unique<NetCmdServerRegistration>()),
      m_pEventWriter(std::make_unique<NetCmdEventLineWriter>()) {
    GetConfigStore();
    InitLogQueue();
    CallSequenceMutex();
    GetHostAddrList();
    m_pTimerThread = std::make_unique<CTimerThread>();
    SetNetCmdServerInterface(m_pCmdServer.get());
    SetEventLineWriter(m_pEventWriter.get());
}

QZModuleGlobals::~QZModuleGlobals() {
    if (GetEventLineWriter() == m_pEventWriter.get())
        SetEventLineWriter(nullptr);
    if (GetNetCmdServerInterface() == m_pCmdServer.get())
        SetNetCmdServerInterface(nullptr);
    m_pTimerThread.reset();
}

int32_t NextCmdSequence() {
    CMutexLock lock(CallSequenceMutex());
    g_cmdSequence = static_cast<uint16_t>((g_cmdSequence + 1) % 32768);
    if (g_cmdSequence == 0)
        g_cmdSequence = 1;
    return g_cmdSequence;
}

namespace {

// The globals are built while the program loads, not at first use.
[[maybe_unused]] const bool g_builtAtLoad = (QZModuleGlobals::Get(), true);

} // namespace

} // namespace QZAPI
