#include "api/NetCmdAnswer.h"

#include "api/netcmd_mask.h"
#include "api/netcmd_transport.h"
#include "base/log.h"

namespace QZAPI {
namespace {

// Commands run one at a time on the command server thread; the scope of
// the running one is per thread so a test or a host thread that runs a
// line directly never sees another thread's sender.
thread_local NetCmdAnswerScope* t_current = nullptr;

} // namespace

NetCmdAnswerScope::NetCmdAnswerScope(int32_t client, std::string_view line)
    : m_nClient(client), m_line(MaskSecrets(line)), m_pOuter(t_current) {
    t_current = this;
}

NetCmdAnswerScope::~NetCmdAnswerScope() { t_current = m_pOuter; }

NetCmdAnswerScope* NetCmdAnswerScope::Current() { return t_current; }

void NetCmdAnswerScope::NoteRefused(int32_t channel, int32_t reason) {
    if (m_bRefused)
        return;
    m_bRefused = true;
    WriteLog(QZ_LOG_WARNING, "Command refused: Error CH %d|Reason %d for [%s]", channel, reason,
             m_line.c_str());
}

void SendAnswerLine(int32_t channel, std::string_view line) {
    const NetCmdAnswerScope* scope = NetCmdAnswerScope::Current();
    if (scope != nullptr && scope->Client() != kNoNetCmdClient)
        SendLineToClient(scope->Client(), line);
    else
        SendEventToClients(channel, line);
}

} // namespace QZAPI
