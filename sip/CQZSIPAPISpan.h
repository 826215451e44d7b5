#pragma once
// A SIP span: qzsrv.sip.channum.per.span SIP channels (2 by default, at most
// 128) and one time-critical thread that runs the timer lists of its
// channels' DSPs: the frame ticks that carry each call's media and the call
// controls' state timers. Between passes it sleeps until the earliest due
// timer of its channels, or until one of them starts a timer; an idle span
// does not wake at all. The span thread does nothing else.
//
// Made by its SIP board through the object factory (type 259). Start opens
// the channels, then starts the thread; Stop ends the thread, then closes
// the channels, so the thread never meets a channel without its DSP.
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

  private:
    // The span's SIP channels, listed once by Start for the thread.
    std::vector<CQZSIPAPIChan*> m_TickedChannels;
};

} // namespace QZSIPAPI
