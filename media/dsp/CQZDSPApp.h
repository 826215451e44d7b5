#pragma once
// The plug-in interface of a DSP: a DSP hands every application the frame
// it read from each pipe, then a tick; applications write frames into the
// pipes and may run one-shot timers on the DSP's own timer list. All of an
// application's callbacks run on the thread that processes that list.
#include <atomic>
#include <cstdint>

#include "media/dsp/CQZDSPBaseObj.h"

namespace QZAPI {

class CQZMediaPipeEx;
struct qz_timer_entry;

class CQZDSPApp : public CQZDSPBaseObj {
public:
    CQZDSPApp() = default;
    ~CQZDSPApp() override;
    CQZDSPApp(const CQZDSPApp&) = delete;
    CQZDSPApp& operator=(const CQZDSPApp&) = delete;

    CQZDSP* GetDSP() override { return m_pDSP; }
    virtual void OnInputFrame(uint16_t /*sequence*/, uint32_t /*timestamp*/, const uint8_t* /*data*/,
                              int32_t /*bytes*/) {}
    virtual void OnOutputFrame(uint16_t /*sequence*/, uint32_t /*timestamp*/, const uint8_t* /*data*/,
                               int32_t /*bytes*/) {}
    virtual void OnFrameTick(int32_t /*periodMs*/, uint8_t* /*buffer*/, int32_t /*bytes*/) {}
    virtual void OnAppTimer() {}

    // Writes into the DSP's pipes with this application as the source key;
    // 0 without a DSP.
    int32_t WriteInput(uint16_t sequence, uint32_t timestamp, const uint8_t* data, int32_t bytes);
    int32_t WriteOutput(uint16_t sequence, uint32_t timestamp, const uint8_t* data, int32_t bytes);
    CQZMediaPipeEx* GetInputPipe();
    CQZMediaPipeEx* GetOutputPipe();
    // Makes this application the only source kept by the input (true) or
    // output (false) pipe, or releases it. False without a DSP.
    bool SelectSource(bool inputPipe, bool on);

    // One timer entry on the DSP's list; StartTimer fires it once after ms.
    // False without a DSP.
    bool CreateTimer();
    void DestroyTimer();
    bool StartTimer(int32_t ms);
    void StopTimer();

private:
    friend class CQZDSP;
    static void TimerCallback(void* context, int32_t id, uint32_t tick);

    // Set and cleared by the DSP on its owner's thread while the DSP's
    // thread may be ticking this application.
    std::atomic<CQZDSP*> m_pDSP{nullptr};
    qz_timer_entry* m_pTimer = nullptr;
};

}  // namespace QZAPI
