/*
 * Carries bytes between sockets and a host callback. Socket handlers put reports in a queue and
 * Deliver hands them to the host afterwards, so the callback does not run inside a handler.
 * Outgoing bytes pass from a ring into m_unsent, from which Flush writes as much as the socket
 * takes.
 */
#include "api/CmdTCPEndpoint.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/log.h"

namespace QZAPI {
namespace {

constexpr int kLogModule = 1792;
constexpr int32_t kPostWaitMs = 100;
constexpr int32_t kTakeWaitMs = 20;

}  // namespace

CmdTCPSocket::CmdTCPSocket(CmdTCPEndpoint& endpoint, int32_t id)
    : m_endpoint(endpoint), m_nId(id), m_pRing(QZ_RTMB_Create(false)) {}

void CmdTCPSocket::OnReadable(int byte_count) { m_endpoint.Receive(*this, byte_count); }

void CmdTCPSocket::OnWritable() { m_endpoint.Flush(*this); }

void CmdTCPSocket::OnError() { m_endpoint.Report(QZ_CMDTCP_ERROR, m_nId); }

bool CmdTCPSocket::QueueOutput(const char* data, int32_t length) {
    if (length < 0 || (length > 0 && data == nullptr) || !m_pRing)
        return false;
    // An empty write succeeds without waking anyone, and its data pointer may be null.
    if (length == 0)
        return true;
    if (QZ_RTMB_Write(m_pRing.get(), data, length) != length)
        return false;
    NotifyOutputQueued();
    return true;
}

bool CmdTCPSocket::HasOutputWaiting() {
    return m_nUnsentOffset < m_unsent.size() || (m_pRing && QZ_RTMB_GetDataLen(m_pRing.get()) > 0);
}

std::string_view CmdTCPSocket::NextOutput() {
    // The ring is read again only when the earlier bytes are used up, which keeps the bytes in
    // order.
    if (m_nUnsentOffset == m_unsent.size()) {
        const int32_t waiting = QZ_RTMB_GetDataLen(m_pRing.get());
        m_unsent.resize(static_cast<size_t>(waiting));
        m_nUnsentOffset = 0;
        if (waiting > 0)
            QZ_RTMB_Read(m_pRing.get(), m_unsent.data(), waiting);
    }
    return {m_unsent.data() + m_nUnsentOffset, m_unsent.size() - m_nUnsentOffset};
}

void CmdTCPSocket::ConsumeOutput(size_t count) {
    // Moves the offset without erasing: after 4 of 10 bytes are written, NextOutput gives the
    // other 6. The clamp keeps the offset within the buffer.
    m_nUnsentOffset = std::min(m_unsent.size(), m_nUnsentOffset + count);
}

CmdTCPEndpoint::CmdTCPEndpoint(QZCmdTCPCallback callback, void* user, const char* connected_text,
                               const char* closed_text)
    : m_callback(callback),
      m_pUser(user),
      m_szConnectedText(connected_text),
      m_szClosedText(closed_text) {}

CmdTCPEndpoint::~CmdTCPEndpoint() {
    TQZEvent report;
    // Queued reports hold plain pointers, so the copies left over must be freed by hand.
    while (m_reports.Pop(&report, qzplat::kWaitForever))
        delete[] static_cast<char*>(report.data);
}

void CmdTCPEndpoint::Report(int32_t type, int32_t socket, const char* data, int32_t length) {
    TQZEvent report;
    report.code = static_cast<uint32_t>(type);
    // The length travels in id and the socket id in value1; Deliver has to read them back the same
    // way.
    report.id = length;
    report.value1 = socket;
    if (type == QZ_CMDTCP_RECEIVED || type == QZ_CMDTCP_SENT) {
        // One byte more than the data, for the terminator. Without memory the report is dropped.
        auto* copy = new (std::nothrow) char[static_cast<size_t>(length) + 1];
        if (copy == nullptr)
            return;
        std::memcpy(copy, data, static_cast<size_t>(length));
        copy[length] = '\0';
        report.data = copy;
    }
    // After a failed push the copy still belongs to this call.
    if (!m_reports.Push(&report, kPostWaitMs))
        delete[] static_cast<char*>(report.data);
}

void CmdTCPEndpoint::Deliver() {
    TQZEvent report;
    while (m_reports.Pop(&report, kTakeWaitMs)) {
        // Takes over the copy and frees it after the callback returns, so the host must copy what
        // it wants to keep.
        std::unique_ptr<char[]> bytes(static_cast<char*>(report.data));
        const auto type = static_cast<int32_t>(report.code);
        if (type == QZ_CMDTCP_CONNECTED)
            WriteLogModule(kLogModule, 3, "%s", m_szConnectedText);
        else if (type == QZ_CMDTCP_CLOSED)
            WriteLogModule(kLogModule, 3, "%s", m_szClosedText);
        if (m_callback != nullptr)
            m_callback(type, report.value1, bytes ? bytes.get() : "", bytes ? report.id : 0,
                       m_pUser);
    }
}

void CmdTCPEndpoint::Receive(CmdTCPSocket& socket, int byte_count) {
    if (byte_count <= 0)
        return;
    if (m_work.size() < static_cast<size_t>(byte_count) + 1)
        m_work.resize(static_cast<size_t>(byte_count) + 1);
    const int received = socket.Receive(m_work.data(), byte_count);
    if (received >= 1)
        Report(QZ_CMDTCP_RECEIVED, socket.GetId(), m_work.data(), received);
}

void CmdTCPEndpoint::Flush(CmdTCPSocket& socket) {
    const std::string_view output = socket.NextOutput();
    if (output.empty())
        return;
    const int written = socket.Send(output.data(), static_cast<int>(output.size()));
    if (written <= 0)
        return;  // would block, or a failure the next pass reports
    // Reports just the part written, and copies it while the view into m_unsent is still valid.
    // The bytes count as sent even if the report is lost.
    Report(QZ_CMDTCP_SENT, socket.GetId(), output.data(), written);
    socket.ConsumeOutput(static_cast<size_t>(written));
}

}  // namespace QZAPI
