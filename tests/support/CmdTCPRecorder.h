#pragma once
// Records what the callback TCP server or client reports to its host.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "api/CmdTCPEndpoint.h"

namespace qztest {

constexpr int32_t kConnected = QZAPI::QZ_CMDTCP_CONNECTED;
constexpr int32_t kClosed = QZAPI::QZ_CMDTCP_CLOSED;
constexpr int32_t kReceived = QZAPI::QZ_CMDTCP_RECEIVED;
constexpr int32_t kSent = QZAPI::QZ_CMDTCP_SENT;
constexpr int32_t kError = QZAPI::QZ_CMDTCP_ERROR;

struct CmdTCPReport {
    int32_t type;
    int32_t socket;
    std::string bytes;
    int32_t length;
};

class CmdTCPRecorder {
  public:
    // The callback to hand over, with this recorder as user data.
    static void Callback(int32_t type, int32_t socket, const char* data, int32_t length,
                         void* user);

    std::vector<CmdTCPReport> Reports();
    int Count(int32_t type);
    // All bytes of the reports of one type for one socket, in order.
    std::string Bytes(int32_t type, int32_t socket);
    // The socket of the first report of that type, 0 when none yet.
    int32_t FirstSocket(int32_t type);

  private:
    std::mutex m_mutex;
    std::vector<CmdTCPReport> m_reports;
};

}  // namespace qztest
