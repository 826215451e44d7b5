#pragma once
// The RTP session of one SIP call: a QRTPSession whose received packets go
// to the call control that owns it. Opened by signalling or the media
// side, then used by the media side only: packets are judged and handled
// on the span thread, inside the tick's read (QRTPSession::ReadPackets), so
// nothing here races the tick; the session runs without a poll thread of
// its own for that reason.
#include <cstdint>

#include "media/rtp/QRTPSession.h"

namespace QZSIPAPI {

class CQZSIPAPICC;

class QRTPSIPCCSession : public QRTP::QRTPSession {
  public:
    // The call control owns the session and outlives it.
    explicit QRTPSIPCCSession(CQZSIPAPICC* call) : m_pCall(call) {}
    ~QRTPSIPCCSession() override { Close(); }

    // Each packet as it arrives: nothing here, the read in the tick serves.
    void OnRTPPacket(QRTP::QRTPPacket* packet, const char* senderIP, uint16_t senderPort) override;
    // Each packet taken by ReadPackets: handed to the call (OnFrame).
    void OnRecvPacket(QRTP::QRTPPacket* packet, const char* senderIP, uint16_t senderPort) override;

    CQZSIPAPICC* GetCall() const { return m_pCall; }

  private:
    CQZSIPAPICC* m_pCall;
};

} // namespace QZSIPAPI
