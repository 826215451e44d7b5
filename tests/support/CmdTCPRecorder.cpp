/*
 * Collects reports from a C-style callback and lets a test query them, by type or by type and
 * socket. One mutex guards the list, so the callback may run on another thread, and queries return
 * copies.
 */
#include "support/CmdTCPRecorder.h"

namespace qztest {

void CmdTCPRecorder::Callback(int32_t type, int32_t socket, const char* data, int32_t length,
                              void* user) {
    auto* self = static_cast<CmdTCPRecorder*>(user);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    // Copying by length keeps zero bytes inside the data; the length must not be negative.
    self->m_reports.push_back({type, socket, std::string(data, static_cast<size_t>(length)), length});
}

std::vector<CmdTCPReport> CmdTCPRecorder::Reports() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
}

int CmdTCPRecorder::Count(int32_t type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const CmdTCPReport& report : m_reports)
        count += report.type == type ? 1 : 0;
    return count;
}

std::string CmdTCPRecorder::Bytes(int32_t type, int32_t socket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string bytes;
    for (const CmdTCPReport& report : m_reports)
        if (report.type == type && report.socket == socket)
            bytes += report.bytes;
    return bytes;
}

// The earliest report of the type decides; 0 means none arrived.
int32_t CmdTCPRecorder::FirstSocket(int32_t type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const CmdTCPReport& report : m_reports)
        if (report.type == type)
            return report.socket;
    return 0;
}

}  // namespace qztest
