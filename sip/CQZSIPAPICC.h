#pragma once
// The SIP call control of one channel (factory type 261): the channel's call
// and its application part in the channel DSP. In this build it only makes
// the call available and idle when the channel opens and unavailable when it
// closes; it places no call (MakeCall and MakeCallEx fail) until the SIP call
// flow is built on it. Owned by its channel; runs under the channel mutex.
#include <cstdint>

#include "sip/CQZSIPDSPApp.h"
#include "telephony/CQZCallControl.h"

namespace QZSIPAPI {

class CQZSIPAPICC : public QZAPI::CQZCallControl, public CQZSIPDSPApp {
  public:
    CQZSIPAPICC() = default;
    ~CQZSIPAPICC() override = default;

    int32_t OnOpen() override { return Open(); }
    int32_t OnClose() override { return Close(); }
    int32_t MakeCall(const char* /*caller*/, const char* /*callee*/) override {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Cannot place a call: no SIP call flow in this build.");
        return 0;
    }
    int32_t MakeCallEx(const char* caller, const char* callee, const char* /*uri*/,
                       const char* /*contact*/, const char* /*authName*/,
                       const char* /*authPassword*/, const char* /*destIP*/,
                       uint16_t /*destPort*/) override {
        return MakeCall(caller, callee);
    }

    // A relayed RTP packet of this channel's call (the UDP switch).
    virtual void OnRelayedRTPPacket(const uint8_t* /*data*/, int32_t /*length*/,
                                    const char* /*sourceIP*/, uint16_t /*sourcePort*/) {}

    // The channel this call works with to carry a proxied call; -1 for none.
    void SetProxyPartner(int32_t channel) { m_nPairedChannel = channel; }
    int32_t GetProxyPartner() const { return m_nPairedChannel; }

  private:
    int32_t m_nPairedChannel = -1;
};

} // namespace QZSIPAPI
