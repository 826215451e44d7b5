// The SIP server's SIP group: opening and closing the stack on the
// configured address and port, and what the group learned about the NAT.
#include <limits>

#include "base/bind_probe.h"
#include "base/HostAddresses.h"
#include "base/config.h"
#include "base/log.h"
#include "base/safe_str.h"
#include "sip/CQZSIPServer.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_group.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_DETAIL;
using QZAPI::QZ_LOG_ERROR;
using QZAPI::WriteLog;

namespace {

} // namespace

// Looks at the stack and the event queue only, so true does not prove that Start has succeeded.
bool CQZSIPServer::IsGroupOpen() const {
    return m_pSIPGroup != nullptr && m_pSIPGroup->GetStack() != nullptr &&
           m_pSIPGroup->GetEventQueueHandle() != nullptr;
}

// Returns 1 for success and 0 for failure, the reverse of the group's own calls, where 0 is
// success. The steps run as open, queue, address, consumer, start, and a failing step undoes those
// before it.
int32_t CQZSIPServer::OpenSIPGroup() {
    if (m_pSIPGroup == nullptr) {
        return 0;
    }
    const int32_t opened = m_pSIPGroup->Open();
    if (opened != 0) {
        WriteLog(QZ_LOG_ERROR, "Error: QZ_SIP_Open failed (error code:%d)", opened);
        return 0;
    }
    const int32_t queue = m_pSIPGroup->CreateEventQueue();
    if (queue != 0) {
        if (queue == -1) {
            WriteLog(QZ_LOG_ERROR, "CQZSIPGroup::CreateEventQueue error!");
        } else if (queue == -2) {
            WriteLog(QZ_LOG_ERROR, "QZ_QUEUE_Create failed (error code:%d)", queue);
        } else {
            WriteLog(QZ_LOG_ERROR, "QZ_QUEUE_Attach failed (error code:%d)", queue);
        }
        // Only the stack is open at this point, so it is closed directly; AbandonGroup would also
        // destroy a queue whose creation has just failed.
        m_pSIPGroup->Close();
        return 0;
    }
    if (!ConfigureGroupAddress()) {
        AbandonGroup();
        return 0;
    }
    const QZAPI::qz_host_addr_list& local = QZAPI::GetHostAddrList();
    for (int index = 0; index < local.count; ++index) {
        WriteLog(QZ_LOG_DETAIL, "Detected Local IP address: %s", local.addresses[index]);
    }
    // Each received datagram wakes this server's thread.
    m_pSIPGroup->GetStack()->ReceiveQueue().SetConsumer(this);
    // Starts last, with the address set and the consumer in place, so that the first datagram can
    // already wake the server.
    const int32_t started = m_pSIPGroup->Start();
    if (started != 0) {
        WriteLog(QZ_LOG_ERROR, "Error: m_pSIPGroup->Start failed (%d)", started);
        AbandonGroup();
        return 0;
    }
    return 1;
}

// Begins with the group's present configuration and replaces just the address and port, leaving
// its other fields alone. The port and bind faults are also noted as the reason for the failed
// start.
bool CQZSIPServer::ConfigureGroupAddress() {
    sip_group_config config;
    if (m_pSIPGroup->GetConfig(&config) != 0) {
        return false;
    }
    const std::string address = QZAPI::GetConfigString("qzsrv.sip.ip.address", "");
    // An empty setting keeps the address the group already has.
    if (!address.empty()) {
        QZAPI::SafeStrCopy(config.ip, sizeof config.ip, address.c_str());
    }
    const int32_t port = QZAPI::GetConfigInt("qzsrv.sip.ip.port", 5060);
    WriteLog(QZ_LOG_DETAIL, "SIP Server IP Address:%s", config.ip);
    WriteLog(QZ_LOG_DETAIL, "SIP Server IP Port:%d", port);
    // Checked while still an int: cast to 16 bits, 65536 would become 0 and silently ask for a
    // system-chosen port.
    if (port < 0 || port > std::numeric_limits<uint16_t>::max()) {
        WriteLog(QZ_LOG_ERROR, "Error: qzsrv.sip.ip.port %d is not a UDP port.", port);
        NoteStartFailure("qzsrv.sip.ip.port=" + std::to_string(port) + " is not a UDP port");
        return false;
    }
    config.port = static_cast<uint16_t>(port);
    // A throw-away socket finds out whether the stack's transport can bind
    // there, and why not (port 0: the system chooses a free port). Without
    // SO_REUSEADDR a port that another program holds fails here.
    const std::string fault =
        QZAPI::ProbeBind(QZAPI::BindKind::Udp, "SIP port", config.ip, config.port);
    if (!fault.empty()) {
        WriteLog(QZ_LOG_ERROR, "Error: %s.", fault.c_str());
        NoteStartFailure(fault);
        return false;
    }
    return m_pSIPGroup->SetConfig(&config) == 0;
}

// Undoes a half-made open: the event queue, then the stack.
void CQZSIPServer::AbandonGroup() {
    // Needs a live stack, so it comes before Close. After an address failure no consumer has been
    // set yet, and this merely writes null.
    m_pSIPGroup->GetStack()->ReceiveQueue().SetConsumer(nullptr);
    m_pSIPGroup->DestroyEventQueue();
    m_pSIPGroup->Close();
}

// Goes on after a failed step and only logs it, so that the queue and the stack are still
// released. A second call returns at once when the stack is gone.
void CQZSIPServer::CloseSIPGroup() {
    if (m_pSIPGroup == nullptr || m_pSIPGroup->GetStack() == nullptr) {
        return; // never opened, or closed already
    }
    // The server is taken off the receive queue before anything is stopped, so datagrams no longer
    // wake it during the shutdown.
    m_pSIPGroup->GetStack()->ReceiveQueue().SetConsumer(nullptr);
    const int32_t stopped = m_pSIPGroup->Stop();
    if (stopped != 0) {
        WriteLog(QZ_LOG_ERROR, "Error: m_pSIPGroup->Stop failed (%d)", stopped);
    }
    // The result tells which part failed: -1, -2 and -3 each have their own log line, and another
    // value passes unlogged.
    const int32_t queue = m_pSIPGroup->DestroyEventQueue();
    if (queue == -1) {
        WriteLog(QZ_LOG_ERROR, "Error: m_pSIPGroup->DestroyEventQueue failed (%d)", queue);
    } else if (queue == -2) {
        WriteLog(QZ_LOG_ERROR, "Error: QZ_SIP_Detach failed (%d)", queue);
    } else if (queue == -3) {
        WriteLog(QZ_LOG_ERROR, "Error: QZ_QUEUE_Destroy failed (%d)", queue);
    }
    const int32_t closed = m_pSIPGroup->Close();
    if (closed != 0) {
        WriteLog(QZ_LOG_ERROR, "Error: QZ_SIP_Close failed (%d)", closed);
    }
}

// -1 stands for no group.
int32_t CQZSIPServer::GetDetectedNATType() {
    return m_pSIPGroup != nullptr ? m_pSIPGroup->GetNATType() : -1;
}

QZAPI::CString CQZSIPServer::GetMappedPublicSIPIPAddress() {
    if (m_pSIPGroup == nullptr) {
        return QZAPI::CString("");
    }
    return QZAPI::CString(m_pSIPGroup->GetMappedAddress().c_str());
}

// 0 stands for no group, as the empty string does for the mapped address.
uint16_t CQZSIPServer::GetMappedPublicSIPIPPort() {
    return m_pSIPGroup != nullptr ? m_pSIPGroup->GetMappedPort() : 0;
}

} // namespace QZSIPAPI
