#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include <string>

#include "api/human_detect.h"
#include "base/CMutex.h"
#include "base/log.h"

namespace QZAPI {

class CQZAPIEnv;
struct qz_timer_entry;

// The environment's record of one channel: the channel's call as the host
// sees it (state, parties, times), human-detection marks and the host's own
// user values. Made by CQZAPIEnv::CreateAPIChannel for each channel when the
// engine starts and freed when it stops. The receivers of the environment
// keep it current on the command client thread, the timer thread ends human
// detection, and the host's thread reads it: every field below m_lock is
// read and written under it.
class QZAPI_Channel : public CQZLogInterface {
  public:
    // Record states.
    enum State : int32_t {
        kIdle = 0,
        kOffered = 1,
        kDialing = 2,
        kConnected = 3,
        kReserved = 5,
    };
    static constexpr int kPartySize = 255; // caller and callee, with the terminator
    static constexpr int kUserValues = 10;
    static constexpr int kUserStringSize = 1024;

    // A copy of the call fields, taken under the lock.
    struct CallView {
        int32_t state = kIdle;
        bool originate = false;
        std::string caller;
        std::string callee;
        int64_t startTime = 0;
        int64_t endTime = 0;
    };

    QZAPI_Channel();
    ~QZAPI_Channel() override;
    QZAPI_Channel(const QZAPI_Channel&) = delete;
    QZAPI_Channel& operator=(const QZAPI_Channel&) = delete;

    // Clears the call: parties, state, originate flag, times, the
    // connected-once flag, and disarms human detection. The number, the
    // environment and the user values stay.
    virtual void Reset();
    // A timer of this record expired (on the timer thread): the user timer
    // (id 1) posts QZ_ENV_EVENT_TIMER with the channel number to the
    // environment; the detection timer (id 3) ends the measurement.
    virtual void OnTimerExpired(int32_t id);

    CallView ReadCall() const;
    int32_t GetState() const;

    // Arms human detection with fresh marks and starts the detection timer.
    void ArmHumanDetect(uint32_t now, uint32_t durationMs);
    // Disarms it and stops its timer; true only for the one caller that
    // found it armed, so an expiry racing an Idle reports once.
    bool DisarmHumanDetect();

    // Arms the user timer to fire once after ms; StopTimer disarms it.
    bool StartTimer(uint32_t ms);
    bool StopTimer();

    // Under the server's channel mutex: Reserve turns an idle call into a
    // reserved one (record state 5); Release turns a reserved call idle
    // again (record state 0) and fails for a call in any other busy state.
    // Both fail without a server.
    bool Reserve();
    bool Release();

    int32_t m_nChannel = 0;
    CQZAPIEnv* m_pEnv = nullptr;
    mutable CMutex m_lock;
    uint8_t m_bOriginate = 0;
    int32_t m_nState = kIdle;
    char m_szCaller[kPartySize] = {};
    char m_szCallee[kPartySize] = {};
    int64_t m_tStartTime = 0;
    int64_t m_tEndTime = 0;
    uint8_t m_bConnectedOnce = 0;
    // Human detection: armed flag, start tick and the voice marks.
    std::atomic<uint8_t> m_bHumanDetectArmed{0};
    uint32_t m_nDetectStartTick = 0;
    HumanDetectMarks m_voiceMarks;
    std::array<int32_t, kUserValues> m_nUserData{};
    std::array<std::unique_ptr<char[]>, kUserValues> m_szUserStrings;

  private:
    static void OnAPIChannelTimer(void* context, int32_t id, uint32_t tick);

    qz_timer_entry* m_pUserTimer = nullptr;   // on the global timer thread
    qz_timer_entry* m_pDetectTimer = nullptr; // likewise
};

} // namespace QZAPI
