/*
 * Ends the live calls of a server and gives them a limited time to finish. One pass over the
 * channels asks each live call to disconnect; the function then only polls their states. The calls
 * must be moved on by another thread, so the server has to be running while this waits.
 */
#include "api/release_calls.h"

#include "base/CBaseThread.h"
#include "base/CMutex.h"
#include "base/log.h"
#include "platform/tick.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

constexpr uint32_t kPollMs = 20;

bool IsLive(int32_t state) {
    return state == QZ_CALL_DIALING || state == QZ_CALL_RINGING || state == QZ_CALL_OFFERED ||
           state == QZ_CALL_CONNECTING || state == QZ_CALL_CONNECTED;
}

// The wait needs this wider test: a call that has been asked to disconnect is no longer live but
// has not finished.
bool IsEnding(int32_t state) { return IsLive(state) || state == QZ_CALL_DISCONNECTING; }

template <typename Visit> void ForEachCall(CQZServer& server, Visit visit) {
    const int32_t count = server.GetChannelCount();
    for (int32_t number = 0; number < count; ++number) {
        CQZChannel* channel = server.GetChannel(number);
        CQZCallControl* call = channel != nullptr ? channel->GetCallControl() : nullptr;
        if (call != nullptr)
            visit(*call);
    }
}

int32_t CountEnding(CQZServer& server) {
    int32_t ending = 0;
    ForEachCall(server, [&](CQZCallControl& call) { ending += IsEnding(call.GetStatus()) ? 1 : 0; });
    return ending;
}

} // namespace

int32_t ReleaseLiveCalls(CQZServer& server, int32_t code, const char* text, uint32_t wait_ms) {
    int32_t live = 0;
    ForEachCall(server, [&](CQZCallControl& call) {
        if (!IsLive(call.GetStatus()))
            return;
        ++live;
        {
            // The cause is set before Disconnect starts the ending. The inner block releases the
            // channel mutex first, so Disconnect is called without this lock held.
            CMutexLock lock(call.GetChannelMutex());
            call.SetIdleCause(code, text);
        }
        if (call.Disconnect() == 0) {
            // Nothing could be sent: the call is freed here.
            CMutexLock lock(call.GetChannelMutex());
            call.ResetCallInfo();
        }
    });
    if (live == 0)
        return 0;
    WriteLog(QZ_LOG_INFO, "Stopping: ending %d live call(s)", live);
    const uint32_t start = qzplat::tick_now();
    // The time is checked between sleeps, so the wait can overrun by about one poll: with wait_ms
    // 50 it ends near 60 ms. A wait_ms of 0 never sleeps.
    while (CountEnding(server) > 0 && qzplat::tick_elapsed(qzplat::tick_now(), start) < wait_ms)
        CBaseThread::SleepMs(kPollMs);
    if (const int32_t left = CountEnding(server); left > 0)
        WriteLog(QZ_LOG_WARNING, "Stopping: %d call(s) still ending after %u ms", left, wait_ms);
    return live;
}

} // namespace QZAPI
