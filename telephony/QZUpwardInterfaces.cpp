// Registration of the interfaces that the higher layers implement for the
// object model: the command server and the event-line writers.
#include <atomic>

#include "telephony/CQZEventLineWriter.h"
#include "telephony/CQZNetCmdServerInterface.h"
#include "telephony/QZNetCmdServerAddress.h"

namespace QZAPI {

namespace {
std::atomic<CQZNetCmdServerInterface*> g_cmdServer{nullptr};
std::atomic<CQZEventLineWriter*> g_eventWriter{nullptr};
} // namespace

void SetNetCmdServerInterface(CQZNetCmdServerInterface* server) { g_cmdServer.store(server); }

CQZNetCmdServerInterface* GetNetCmdServerInterface() { return g_cmdServer.load(); }

void SetEventLineWriter(CQZEventLineWriter* writer) { g_eventWriter.store(writer); }

CQZEventLineWriter* GetEventLineWriter() { return g_eventWriter.load(); }

EventLineBatch::EventLineBatch() : m_pWriter(GetActiveEventLineWriter()) {
    if (m_pWriter != nullptr)
        m_pWriter->HoldWakes();
}

EventLineBatch::~EventLineBatch() {
    if (m_pWriter != nullptr)
        m_pWriter->ReleaseWakes();
}

CQZEventLineWriter* GetActiveEventLineWriter() {
    return IsNetCmdServerEnabled() ? g_eventWriter.load() : nullptr;
}

} // namespace QZAPI
