#pragma once
// Reaching a channel's call control from the host's side.
#include "base/CMutex.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"

namespace QZAPI {

// Runs ask on the channel under the server's mutex and then the channel's
// (the engine's lock order), so the channel and its call cannot change or
// go while it is used; fallback without a server or channel.
template <typename Answer, typename Ask>
Answer WithChannel(int32_t channel, Answer fallback, Ask ask) {
    CQZServer* server = GetServer();
    if (server == nullptr)
        return fallback;
    CMutexLock lock(server->GetServerMutex());
    CQZChannel* target = server->GetChannel(channel);
    if (target == nullptr)
        return fallback;
    CMutexLock channelLock(target->GetChannelMutex());
    return ask(*target);
}

// The same for the channel's call; fallback also without a call.
template <typename Answer, typename Ask>
Answer WithChannelCall(int32_t channel, Answer fallback, Ask ask) {
    return WithChannel(channel, fallback, [&](CQZChannel& target) {
        CQZCallControl* call = target.GetCallControl();
        return call != nullptr ? ask(*call) : fallback;
    });
}

} // namespace QZAPI
