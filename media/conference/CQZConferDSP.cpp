/*
 * Gives a room its pipe and thread, then turns each tick's mix into one input and one output frame
 * for the room's applications.
 */
#include "media/conference/CQZConferDSP.h"

#include <cerrno>

#include "base/log.h"
#include "media/conference/CQZConfMediaPipe.h"

namespace QZAPI {

namespace {
constexpr int32_t kStopWaitMs = 200;
}

CQZConferDSP::CQZConferDSP(CQZServer* server) : CQZDSP(server, QZ_DSP_SHARED) {
    // Swapped in before the thread starts, so that thread never sees the two default pipes being
    // destroyed.
    UseSinglePipe(std::make_unique<CQZConfMediaPipe>(this));
    if (!Start(true)) {
        WriteLog(QZ_LOG_ERROR, "Cannot start the thread of a conference room.");
        return;
    }
    if (!SetPriority(QZ_THREAD_PRIORITY_TIME_CRITICAL))
        WriteLog(QZ_LOG_ERROR, "Cannot set DSP thread to priority THREAD_PRIORITY_TIME_CRITICAL. error %d", errno);
}

CQZConferDSP::~CQZConferDSP() {
    StopFrameTimer();
    Stop(kStopWaitMs);
}

void CQZConferDSP::ReadAndDeliverFrames(uint8_t* buffer, int32_t bytes) {
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    // A second read would take another frame from the sources, so both deliveries share this one.
    if (GetInputPipe()->Read(&sequence, &timestamp, buffer, bytes) <= 0) return;
    DeliverInputFrame(sequence, timestamp, buffer, bytes);
    DeliverOutputFrame(sequence, timestamp, buffer, bytes);
}

}  // namespace QZAPI
