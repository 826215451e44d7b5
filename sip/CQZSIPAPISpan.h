#pragma once
// A SIP span: qzsrv.sip.channum.per.span SIP channels (2 by default, at most
// 128) and one time-critical thread that runs the timer lists of its
// channels' DSPs: the frame ticks that carry each call's media and the call
// controls' state timers. Between passes it sleeps until the earliest due
// timer of its channels, or until one of them starts a timer; an idle span
// does not wake at all. A pass runs only the lists that fall due, except
// after a timer was started from another thread: that pass runs them all,
// as the thread does not know whose it was. The span thread does nothing
// else.
//
// Made by its SIP board through the object factory (type 259). Start opens
// the channels, then starts the thread; Stop ends the thread, then closes
// the channels, so the thread never meets a channel without its DSP.
#include <atomic>
#include <cstdint>
#include <vector>

#include "telephony/CQZSIPSpan.h"

namespace QZSIPAPI {

class CQZSIPAPIChan;

class CQZSIPAPISpan : public QZAPI::CQZSIPSpan {
  public:
    CQZSIPAPISpan() = default;
    ~CQZSIPAPISpan() override;

    using QZAPI::CQZSIPSpan::Start;
    using QZAPI::CQZSIPSpan::Stop;

    bool Start() override;
    bool Stop() override;
    bool DoUnblockedLoop() override;
    int32_t GetChannelCount() override;
    // A channel's timer was started elsewhere: the next pass runs them all.
    void WakeThread() override;
    // The same, and the thread sleeps on when its next pass comes no later
    // than the timer's due tick.
    void WakeThreadBy(uint32_t due) override;

  private:
    // A channel whose timer list runs, and the tick its list is due next.
    struct DueChannel {
        CQZSIPAPIChan* channel;
        uint32_t due;
    };

    // Runs the list of every channel, or only of those due; both note the
    // channels whose lists still run.
    void RunAllChannels(uint32_t now);
    void RunDueChannels(uint32_t now);
    // Milliseconds from `now` to the earliest due channel, or kNothingDue.
    int32_t WaitUntilNextDue(uint32_t now) const;

    // The span's SIP channels, listed once by Start for the thread.
    std::vector<CQZSIPAPIChan*> m_TickedChannels;
    // Thread only: the channels with running timers as of their last run.
    std::vector<DueChannel> m_DueChannels;
    std::atomic<bool> m_bTimerStarted{true};
    // The tick of the thread's next pass while it sleeps for one (bit 32
    // set), for WakeThreadBy; 0 while it runs a pass or sleeps until woken.
    std::atomic<uint64_t> m_nPlannedPass{0};
};

} // namespace QZSIPAPI
