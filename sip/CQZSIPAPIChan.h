#pragma once
// The SIP channel of this engine (factory type 260): a SIP call control, a
// DTMF, an audio and a tone control, and a channel DSP into which all of
// them are plugged, plus the routes between channels the host asks for.
//
// Made by its span; Init makes the call control and the controls, Open makes
// the DSP and opens the call (idle), Close undoes Open, Uninit frees what
// Init made. The span thread only runs the DSP's timer list
// (RunDSPTimers); routes change on the command, host and server threads.
//
// Routes: a channel has at most one full-duplex route (to another channel or
// a DSP such as a conference room) or one listen route. A full-duplex route
// between two channels is recorded on both, so either side can remove it.
// DuplexConnect from an offered call to an idle one is no audio route: it
// pairs the two calls so the idle channel carries a proxied call.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "sip/CQZSIPChannel.h"

namespace QZAPI {
class CBaseThread;
class CQZDSP;
class CQZDSPApp;
}

namespace QZSIPAPI {

class CQZSIPAPICC;

class CQZSIPAPIChan : public QZAPI::CQZSIPChannel {
  public:
    CQZSIPAPIChan();
    ~CQZSIPAPIChan() override;

    // False without a call control (the factory made none).
    bool Init() override;
    bool Open() override;
    bool Close() override;
    bool Uninit() override;

    int32_t DuplexConnectDSP(QZAPI::CQZDSPInterface* dsp) override;
    int32_t DuplexConnect(QZAPI::CQZChannel* channel) override;
    int32_t DuplexDisconnect() override;
    int32_t HalfConnectDSP(QZAPI::CQZDSPInterface* dsp) override;
    int32_t HalfConnect(QZAPI::CQZChannel* channel) override;
    int32_t HalfDisconnect() override;
    // No UDP switch in this build: a bridge is refused (-1).
    int32_t RTPDuplexConnect(QZAPI::CQZChannel* channel) override;
    int32_t RTPDuplexDisconnect() override;
    void SetConferenceGroupMask(uint32_t mask) override;
    void OnCallMediaReports() override;
    void OnRelayedRTPPacket(const uint8_t* data, int32_t length, const char* sourceIP,
                            uint16_t sourcePort) override;
    // Stores the received-audio and sent-audio gain factors (1.0: unchanged).
    void SetVolumeGains(float inputGain, float outputGain) override;
    void OnConnectionIdChanged() override;

    QZAPI::CQZDSPInterface* CreateDSP() override;
    void DestroyDSP() override;
    // The audio, DTMF and tone controls are the SIP ones.
    QZAPI::CQZAudioControlInterface* CreateAudioControl() override;
    QZAPI::CQZDTMFControl* CreateDTMFControl() override;
    QZAPI::CQZToneControl* CreateToneControl() override;

    // One pass of the channel DSP's timer list (frame tick, call timers) at
    // tick `now`, the span thread's work for this channel: the ms until its
    // next due timer, or CTimer::kNothingDue.
    virtual int32_t RunDSPTimers(uint32_t now);
    // The thread that serves the DSP's timers, woken when one starts; also
    // for a DSP made later. Null: none.
    void SetTimerThread(QZAPI::CBaseThread* thread);

    CQZSIPAPICC* GetSIPCallControl() const { return m_pSIPCallControl; }
    QZAPI::CQZDSP* GetChannelDSP() const { return m_pChannelDSP.get(); }
    // Read by the frame tick without a lock.
    float GetReceivedGain() const { return m_fReceivedGain; }
    float GetSentGain() const { return m_fSentGain; }
    // Set while the channel is attached to the local sound card.
    bool IsDXAudioAttached() const { return m_bDXAudio; }
    void SetDXAudioAttached(bool attached) { m_bDXAudio = attached; }

  private:
    void ClearRoute();
    void RemoveRoutes();
    // Records the route on the other channel too, unless it has one of its own.
    void RecordDuplexPeer(QZAPI::CQZChannel* other);
    bool PairForProxy(QZAPI::CQZChannel* other);
    void DestroyControls();
    // The parts that plug into the channel DSP, null where missing.
    std::array<QZAPI::CQZDSPApp*, 4> DSPApplications() const;

    CQZSIPAPICC* m_pSIPCallControl = nullptr; // the call control when it is a SIP one

    std::unique_ptr<QZAPI::CQZDSP> m_pChannelDSP;
    QZAPI::CBaseThread* m_pTimerThread = nullptr;
    std::atomic<float> m_fReceivedGain{1.0f};
    std::atomic<float> m_fSentGain{1.0f};
    std::atomic<bool> m_bDXAudio{false};
};

} // namespace QZSIPAPI
