#include "media/dsp/CQZDSP.h"

#include <algorithm>
#include <cstring>

#include "media/dsp/CQZDSPApp.h"
#include "media/dsp/audio_frame.h"
#include "platform/sleep.h"
#include "platform/tick.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {
constexpr size_t kAppCapacity = 40;
// Frame timers start on a shared grid of whole 5 ms ticks, so the channels
// of a span fall due together at 4 ticks of a 20 ms period, not at up to
// 20, and their thread wakes that much less. The first frame comes at most
// 4 ms early; every later one a whole period after it.
constexpr uint32_t kFrameGridMs = 5;
}

CQZDSP::CQZDSP(CQZServer* server, int32_t kind)
    : m_pServer(server), m_nKind(kind), m_pInputOwned(std::make_unique<CQZMediaPipeEx>(this)),
      m_pOutputOwned(std::make_unique<CQZMediaPipeEx>(this)) {
    m_pInput = m_pInputOwned.get();
    m_pOutput = m_pOutputOwned.get();
    m_Apps.reserve(kAppCapacity);
    m_Snapshot.reserve(kAppCapacity);
    m_pFrameTimer = CreateTimer(this, 0, nullptr);
}

CQZDSP::~CQZDSP() {
    RequestStop();
    Join();
    if (m_pOwnAudioApp != nullptr) RemoveApp(m_pOwnAudioApp.get());
    m_pOwnAudioApp.reset();
    if (m_pFrameTimer != nullptr) DestroyTimer(m_pFrameTimer);
    {
        CMutexLock lock(m_AppsMutex);
        for (CQZDSPApp* app : m_Apps) app->m_pDSP = nullptr;  // left by their owners
        m_Apps.clear();
    }
    m_pInput = m_pOutput = nullptr;
    m_pOutputOwned.reset();
    m_pInputOwned.reset();
}

void CQZDSP::UseSinglePipe(std::unique_ptr<CQZMediaPipeEx> pipe) {
    m_pOutputOwned.reset();
    m_pInputOwned = std::move(pipe);
    m_pInput = m_pOutput = m_pInputOwned.get();
}

int32_t CQZDSP::GetAudioFormat() const {
    return m_pServer != nullptr ? m_pServer->GetAudioFormat() : CQZServer::kDefaultAudioFormat;
}

void CQZDSP::FrameCallback(void* context, int32_t, uint32_t) {
    TQZEvent event;
    event.code = QZ_EVENT_DSP_FRAME_TIMER;
    event.data = context;
    static_cast<CQZDSP*>(context)->OnTimerEvent(event);
}

bool CQZDSP::StartFrameTimer(int32_t periodMs) {
    if (m_pFrameTimer == nullptr || periodMs <= 0) return false;
    SetTimerCallback(m_pFrameTimer, &CQZDSP::FrameCallback, this);
    m_nPeriod = periodMs;
    const uint32_t period = static_cast<uint32_t>(periodMs);
    const uint32_t now = qzplat::tick_now();
    const uint32_t first = period % kFrameGridMs == 0 ? period - (now + period) % kFrameGridMs : period;
    m_nFirstFrameDue.store(now + first, std::memory_order_relaxed);
    StartTimer(m_pFrameTimer, period, -1, first);
    return true;
}

void CQZDSP::StopFrameTimer() {
    m_nPeriod = 0;
    if (m_pFrameTimer != nullptr) StopTimer(m_pFrameTimer);
}

bool CQZDSP::AddApp(CQZDSPApp* app) {
    if (app == nullptr) return false;
    CMutexLock lock(m_AppsMutex);
    if (std::find(m_Apps.begin(), m_Apps.end(), app) != m_Apps.end()) return true;
    m_Apps.push_back(app);
    app->m_pDSP = this;
    return true;
}

bool CQZDSP::RemoveApp(CQZDSPApp* app) {
    if (app == nullptr) return false;
    CMutexLock lock(m_AppsMutex);
    auto it = std::find(m_Apps.begin(), m_Apps.end(), app);
    if (it == m_Apps.end()) return false;
    m_Apps.erase(it);
    // The application no longer points at a DSP it has left. Its timer
    // entry stays on this list, stopped and without a callback, and goes
    // with the list: destroying it here could wait for a tick in progress
    // that needs a lock the caller holds.
    if (app->m_pTimer != nullptr) {
        StopTimer(app->m_pTimer);
        SetTimerCallback(app->m_pTimer, nullptr, nullptr);
        app->m_pTimer = nullptr;
    }
    app->m_pDSP = nullptr;
    return true;
}

int32_t CQZDSP::GetAppCount() {
    CMutexLock lock(m_AppsMutex);
    return static_cast<int32_t>(m_Apps.size());
}

bool CQZDSP::SetOwnAudioApp(std::unique_ptr<CQZDSPApp> app) {
    if (app == nullptr) return false;
    if (m_pOwnAudioApp != nullptr) RemoveApp(m_pOwnAudioApp.get());
    CMutexLock lock(m_AppsMutex);
    m_Apps.insert(m_Apps.begin(), app.get());
    app->m_pDSP = this;
    m_pOwnAudioApp = std::move(app);
    return true;
}

const std::vector<CQZDSPApp*>& CQZDSP::Snapshot() {
    CMutexLock lock(m_AppsMutex);
    m_Snapshot.assign(m_Apps.begin(), m_Apps.end());
    return m_Snapshot;
}

void CQZDSP::TickApps(int32_t periodMs, uint8_t* buffer, int32_t bytes) {
    for (CQZDSPApp* app : Snapshot()) app->OnFrameTick(periodMs, buffer, bytes);
}

void CQZDSP::DeliverInputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data, int32_t bytes) {
    for (CQZDSPApp* app : Snapshot()) app->OnInputFrame(sequence, timestamp, data, bytes);
}

void CQZDSP::DeliverOutputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data, int32_t bytes) {
    for (CQZDSPApp* app : Snapshot()) app->OnOutputFrame(sequence, timestamp, data, bytes);
}

void CQZDSP::OnTimerEvent(const TQZEvent& event) {
    if (event.code != QZ_EVENT_DSP_FRAME_TIMER) {
        OnFrameDone();
        return;
    }
    const int32_t period = GetPeriod();
    if (period <= 0 || period >= kMaxPeriodMs) return;
    // Frames of more than 2048 bytes are never produced by a pipe, but the
    // applications are still ticked with the full frame size.
    const int32_t bytes = static_cast<int32_t>(FrameBytes(period, GetAudioFormat()));
    // Only the frame's own bytes are cleared: the rest is never read.
    uint8_t buffer[kMaxPeriodMs * 16];
    std::memset(buffer, 0, std::min(sizeof buffer, static_cast<size_t>(std::max(bytes, 0))));
    ReadAndDeliverFrames(buffer, bytes);
    TickApps(period, buffer, bytes);
    OnFrameDone();
}

void CQZDSP::ReadAndDeliverFrames(uint8_t* buffer, int32_t bytes) {
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    if (m_pInput->Read(&sequence, &timestamp, buffer, bytes) > 0)
        DeliverInputFrame(sequence, timestamp, buffer, bytes);
    if (m_pOutput->Read(&sequence, &timestamp, buffer, bytes) > 0)
        DeliverOutputFrame(sequence, timestamp, buffer, bytes);
}

bool CQZDSP::DoUnblockedLoop() {
    // A DSP with a thread of its own serves its list itself: sleep until the
    // next frame or until a timer starts.
    SetWakeThread(this);
    const uint32_t now = qzplat::tick_now();
    WaitForTimers(now, Process(now));
    return true;
}

bool CQZDSP::HalfConnect(CQZDSPInterface* other) {
    auto* dsp = dynamic_cast<CQZDSP*>(other);
    if (dsp == nullptr || !ValidKind() || !dsp->ValidKind()) return false;
    return SourcePipe()->AddSink(dsp->DestinationPipe());
}

bool CQZDSP::HalfDisconnect(CQZDSPInterface* other) {
    auto* dsp = dynamic_cast<CQZDSP*>(other);
    if (dsp == nullptr || !ValidKind() || !dsp->ValidKind()) return false;
    return SourcePipe()->RemoveSink(dsp->DestinationPipe());
}

bool CQZDSP::DuplexConnect(CQZDSPInterface* other) {
    auto* dsp = dynamic_cast<CQZDSP*>(other);
    if (dsp == nullptr) return false;
    const bool there = HalfConnect(dsp);
    const bool back = dsp->HalfConnect(this);
    return there && back;
}

bool CQZDSP::DuplexDisconnect(CQZDSPInterface* other) {
    auto* dsp = dynamic_cast<CQZDSP*>(other);
    if (dsp == nullptr) return false;
    const bool there = HalfDisconnect(dsp);
    const bool back = dsp->HalfDisconnect(this);
    return there && back;
}

}  // namespace QZAPI
