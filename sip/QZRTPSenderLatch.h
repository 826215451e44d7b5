#pragma once
// Which RTP senders a call listens to (symmetric RTP with latching). The
// peer named by the SDP is heard from the start. A peer behind NAT sends
// from another port or address than its SDP says: when the SDP peer has not
// been heard within the first second, one sender seen between 1 s and 5 s
// after the first packet may take its place, but only from the address the
// call's SIP came from or from the SDP's own address (a port change). Every
// other packet is dropped, so a stranger can neither inject audio or DTMF
// nor draw our outgoing audio to itself.
//
// Owned by one RTP session and used on the thread that reads its packets
// (the span thread).
#include <cstdint>
#include <string>

namespace QZSIPAPI {

class QZRTPSenderLatch {
  public:
    static constexpr uint32_t kConfirmMs = 1000;
    static constexpr uint32_t kLearnEndMs = 5000;

    enum class Verdict : uint8_t {
        Drop,     // not the peer
        Accept,   // the peer
        Switched, // a new peer: the call sends to it from now on
    };

    // Starts over for a session that expects `ip`:`port` (the SDP peer).
    // `signallingIP` is the source of the call's SIP; `learning` is
    // qzsrv.sip.dyn.check.remote.rtp: off, only the SDP peer is heard.
    void Start(const std::string& ip, uint16_t port, const std::string& signallingIP,
               bool learning);

    // Judges one packet from ip:port at tick `now` (ms).
    Verdict Judge(const char* ip, uint16_t port, uint32_t now);

    const std::string& PeerIP() const { return m_peerIP; }
    uint16_t PeerPort() const { return m_nPeerPort; }
    // The SDP peer was heard within the first second.
    bool IsConfirmed() const { return m_bConfirmed; }
    bool HasSwitched() const { return m_bSwitched; }

  private:
    bool IsPeer(const char* ip, uint16_t port) const;
    bool MayLearn(const char* ip, uint32_t elapsed) const;

    std::string m_peerIP;
    uint16_t m_nPeerPort = 0;
    std::string m_sdpIP;
    std::string m_signallingIP;
    bool m_bLearning = false;
    bool m_bHeard = false;
    uint32_t m_nFirstTick = 0;
    bool m_bConfirmed = false;
    bool m_bSwitched = false;
};

} // namespace QZSIPAPI
