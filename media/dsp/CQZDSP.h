#pragma once
// The media processor of one channel, one conference room or the local
// sound card. Once per frame period it reads one frame from its input pipe
// and one from its output pipe, hands each to every application in the
// order they were added, then ticks every application.
//
// A channel DSP never starts its own thread: its span thread processes the
// DSP's timer list. Conference and local-sound DSPs run their own thread.
// Every callback of a DSP runs on the thread that processes its list, so a
// DSP is destroyed, and application timers are destroyed, without holding
// a lock that the applications take in their callbacks (the channel mutex).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/CMutex.h"
#include "base/CQZBaseThread.h"
#include "base/TQZEvent.h"
#include "base/log.h"
#include "media/dsp/CQZDSPBaseObj.h"
#include "media/dsp/CQZMediaPipeEx.h"
#include "telephony/CQZDSPInterface.h"

namespace QZAPI {

class CQZDSPApp;
class CQZServer;

enum QZDSPKind : int32_t { QZ_DSP_CHANNEL = 0, QZ_DSP_SHARED = 1 };  // shared: conference or local sound

constexpr uint32_t QZ_EVENT_DSP_FRAME_TIMER = 0x2F00;

class CQZDSP : public CQZBaseThread, public CQZLogInterface, public CQZDSPBaseObj, public CQZDSPInterface {
public:
    // Longest period that still ticks, exclusive.
    static constexpr int32_t kMaxPeriodMs = 200;

    CQZDSP(CQZServer* server, int32_t kind);
    ~CQZDSP() override;

    CQZDSP* GetDSP() override { return this; }

    bool StartFrameTimer(int32_t periodMs) override;
    void StopFrameTimer() override;
    int32_t GetPeriod() const { return m_nPeriod.load(std::memory_order_relaxed); }
    // The tick the first frame of the last StartFrameTimer is due at.
    uint32_t GetFirstFrameDue() const { return m_nFirstFrameDue.load(std::memory_order_relaxed); }

    // Null gives false; an application already there gives true unchanged.
    bool AddApp(CQZDSPApp* app);
    // True when it was there; the application's timer goes with it.
    bool RemoveApp(CQZDSPApp* app);
    int32_t GetAppCount();

    void TickApps(int32_t periodMs, uint8_t* buffer, int32_t bytes);
    virtual void DeliverInputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data, int32_t bytes);
    virtual void DeliverOutputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data, int32_t bytes);
    virtual void OnFrameDone() {}
    virtual void OnTimerEvent(const TQZEvent& event);
    // One frame tick's reading: a frame from each pipe to the applications.
    virtual void ReadAndDeliverFrames(uint8_t* buffer, int32_t bytes);

    // Routes: after HalfConnect(other) the other DSP hears this one.
    bool HalfConnect(CQZDSPInterface* other) override;
    bool HalfDisconnect(CQZDSPInterface* other) override;
    bool DuplexConnect(CQZDSPInterface* other) override;
    bool DuplexDisconnect(CQZDSPInterface* other) override;

    CQZMediaPipeEx* GetInputPipe() { return m_pInput; }
    CQZMediaPipeEx* GetOutputPipe() { return m_pOutput; }
    int32_t GetKind() const { return m_nKind; }
    CQZServer* GetServer() const { return m_pServer; }
    // The server's audio format code; 16-bit linear without a server.
    int32_t GetAudioFormat() const;

    uint32_t GetConferenceGroupMask() const { return m_nGroupMask; }
    void SetConferenceGroupMask(uint32_t mask) { m_nGroupMask = mask; }

    // The DSP's own audio application (play and record), added first; the
    // DSP owns it. Null gives false.
    bool SetOwnAudioApp(std::unique_ptr<CQZDSPApp> app);
    CQZDSPApp* GetOwnAudioApp() const { return m_pOwnAudioApp.get(); }

protected:
    bool DoUnblockedLoop() override;
    // For a DSP that uses one pipe for both directions (conference rooms).
    void UseSinglePipe(std::unique_ptr<CQZMediaPipeEx> pipe);

private:
    static void FrameCallback(void* context, int32_t id, uint32_t tick);
    CQZMediaPipeEx* SourcePipe() { return m_nKind == QZ_DSP_CHANNEL ? m_pInput : m_pOutput; }
    CQZMediaPipeEx* DestinationPipe() { return m_nKind == QZ_DSP_CHANNEL ? m_pOutput : m_pInput; }
    bool ValidKind() const { return m_nKind == QZ_DSP_CHANNEL || m_nKind == QZ_DSP_SHARED; }
    // The applications now, for a walk outside the list's lock.
    const std::vector<CQZDSPApp*>& Snapshot();

    CQZServer* m_pServer;
    int32_t m_nKind;
    qz_timer_entry* m_pFrameTimer = nullptr;
    std::atomic<int32_t> m_nPeriod{0};  // read by writers on any thread
    std::atomic<uint32_t> m_nFirstFrameDue{0};
    std::unique_ptr<CQZMediaPipeEx> m_pInputOwned;
    std::unique_ptr<CQZMediaPipeEx> m_pOutputOwned;
    CQZMediaPipeEx* m_pInput = nullptr;
    CQZMediaPipeEx* m_pOutput = nullptr;
    CMutex m_AppsMutex;
    std::vector<CQZDSPApp*> m_Apps;      // borrowed, except the own audio app
    std::vector<CQZDSPApp*> m_Snapshot;  // used by the ticking thread only
    std::unique_ptr<CQZDSPApp> m_pOwnAudioApp;
    uint32_t m_nGroupMask = 0xFFFFFFFFu;
};

}  // namespace QZAPI
