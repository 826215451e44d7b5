/*
 * Gives a socket object a fresh descriptor and sets the created state only after that descriptor
 * has been made non-blocking.
 */
#include "base/CreateSocket.h"

#include <netinet/in.h>

namespace QZAPI {

bool CreateNonBlocking(CBaseSocket& socket, int type, const char* protocol) {
    if (socket.GetHandle() >= 0)
        socket.CloseSocket();
    if (socket.OpenHandle(AF_INET, type, protocol) < 0)
        return false;
    if (!socket.SetBlocking(false)) {
        socket.CloseSocket();
        return false;
    }
    socket.SetState(CBaseSocket::kStateCreated);
    return true;
}

}  // namespace QZAPI
