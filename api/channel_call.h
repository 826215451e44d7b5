#pragma once
// Reaching a channel's call control from the host's side.
#include "base/CMutex.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"

namespace QZAPI {

// Runs ask on the channel's call under the server's channel mutex, so the
// call cannot go while it is used; fallback without a server, channel or
// call.
template <typename Answer, typename Ask>
Answer WithChannelCall(int32_t channel, Answer fallback, Ask ask) {
    CQZServer* server = GetServer();
    if (server == nullptr)
        return fallback;
    CMutexLock lock(server->GetServerMutex());
    CQZChannel* target = server->GetChannel(channel);
    CQZCallControl* call = target != nullptr ? target->GetCallControl() : nullptr;
    return call != nullptr ? ask(*call) : fallback;
}

} // namespace QZAPI
