#pragma once
#include <cstddef>

#include "base/CTCPSocket.h"
#include "base/SocketLog.h"
#include "base/SocketPollSet.h"

namespace QZAPI {

// One connected socket's step in a TCP socket thread's pass, shared by the
// server and the client thread: readable with 0 bytes waiting means the peer
// closed (close), else readable (byte count), writable and failed go to the
// thread's handlers; failed is followed by close. Any handler may close the
// socket; gone() tells the step to leave it alone from then on. Runs on the
// thread, under its socket list lock.
template <typename Readable, typename Writable, typename Failed, typename Close, typename Gone>
void ServeConnectedTcpSocket(SocketPollSet& poll, size_t index, CTCPSocket* socket,
                             Readable readable, Writable writable, Failed failed, Close close,
                             Gone gone) {
    if (socket->GetState() != CBaseSocket::kStateConnected)
        return;
    if (poll.Readable(index)) {
        const int pending = socket->PendingBytes();
        if (pending < 0) {
            LogPendingBytesError();
        } else if (pending == 0) {
            close(socket);
            return;
        } else {
            readable(socket, pending);
            if (gone())
                return;
            // The owner decides how much to read; what it leaves is served
            // again by the next pass, which must not spin on it.
            if (socket->GetState() == CBaseSocket::kStateConnected && socket->PendingBytes() > 0)
                poll.NoteInputLeft(index);
        }
    }
    if (poll.Writable(index) && socket->GetState() == CBaseSocket::kStateConnected) {
        writable(socket);
        if (gone())
            return;
    }
    if (poll.Failed(index)) {
        failed(socket);
        close(socket);
    }
}

}  // namespace QZAPI
