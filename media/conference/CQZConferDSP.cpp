#include "media/conference/CQZConferDSP.h"

#include <cerrno>

#include "base/log.h"
#include "media/conference/CQZConfMediaPipe.h"
#include "media/dsp/audio_frame.h"

namespace QZAPI {

namespace {
constexpr int32_t kStopWaitMs = 200;
}

CQZConferDSP::CQZConferDSP(CQZServer* server) : CQZDSP(server, QZ_DSP_SHARED) {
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

void CQZConferDSP::OnTimerEvent(const TQZEvent& event) {
    if (event.code != QZ_EVENT_DSP_FRAME_TIMER) {
        OnFrameDone();
        return;
    }
    const int32_t period = GetPeriod();
    if (period <= 0 || period >= kMaxPeriodMs) return;
    const int32_t bytes = static_cast<int32_t>(FrameBytes(period, GetAudioFormat()));
    uint8_t buffer[kMaxPeriodMs * 16] = {};
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    if (GetInputPipe()->Read(&sequence, &timestamp, buffer, bytes) > 0) {
        DeliverInputFrame(sequence, timestamp, buffer, bytes);
        DeliverOutputFrame(sequence, timestamp, buffer, bytes);
    }
    TickApps(period, buffer, bytes);
    OnFrameDone();
}

}  // namespace QZAPI
