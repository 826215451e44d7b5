#pragma once
// The DTMF control of a SIP channel, so far for receiving: RFC 2833
// telephone events handed over by the call control become key events of the
// digit collection while a collection runs and the DTMF method takes them
// (2 RFC 2833, 3 automatic); when a collection ends, the channel's audio
// control hears of it, so a play or record that asked for digits stops with
// the collection's reason. In-band digits, SIP INFO digits and sending are
// the generic control's (nothing) until they are built.
//
// Packets arrive on the span thread, under the channel mutex, like every
// other call of the control.
#include <cstdint>

#include "sip/CQZSIPDSPApp.h"
#include "sip/QZRfc2833Sink.h"
#include "telephony/CQZDTMFControl.h"

namespace QZSIPAPI {

class CQZSIPDTMFControl : public QZAPI::CQZDTMFControl, public CQZSIPDSPApp, public QZRfc2833Sink {
  public:
    CQZSIPDTMFControl() = default;
    ~CQZSIPDTMFControl() override = default;

    // Detection on; false without an owner channel and its call control.
    bool OnStart() override;
    bool OnStop() override;
    // "DTMFDone", then the audio control's OnDTMFCollectDone.
    void OnDone(int32_t reason, const char* digits) override;
    // One received telephone-event payload (RFC 4733 section 2.3).
    void OnRfc2833Packet(const uint8_t* payload, int32_t length, uint16_t sequence,
                         uint32_t timestamp, bool marker) override;

    bool IsDetecting() const { return m_bDetecting; }

  private:
    int32_t DTMFMethod() const;
    void ResetEvent();

    bool m_bDetecting = false;
    char m_cEvent = 0;  // the event being received, 0 for none
    uint16_t m_nSequence = 0;
    uint32_t m_nTimestamp = 0;
    uint32_t m_nStartTick = 0;
    uint32_t m_nDuration = 0;
};

} // namespace QZSIPAPI
