/*
 * Writes the log lines the socket threads share, picking level and wording by whether the peer's
 * address can be had.
 */
#include "base/SocketLog.h"

#include "base/SocketErrorText.h"
#include "base/log.h"
#include "platform/socket.h"

namespace QZAPI {

void LogPeerEvent(const CBaseSocket& socket, const char* with_peer, const char* without_peer) {
    char address[64] = {};
    uint16_t port = 0;
    if (socket.GetPeerAddressText(address, sizeof address, port))
        WriteLog(3, with_peer, address, port);
    else
        WriteLog(1, "%s", without_peer);
}

void LogPendingBytesError() {
    // Taken before WriteLog runs, since a system call made while logging could replace the
    // thread's last error.
    const int code = qzplat::last_socket_error();
    WriteLog(1, "FD is readable, but ioctl is error. doing nothing right now. error:%d,%s", code,
             GetWinsockErrorText(code));
}

}  // namespace QZAPI
