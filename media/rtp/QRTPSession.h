#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "media/rtp/rtp_port_pair.h"

namespace QRTP {

class QRTPAppSession;
class QRTPPacket;

// Seconds per RTP timestamp tick for a payload type: the clock rates of the
// static payload types (RFC 3551 section 6); 8 kHz for every other type,
// dynamic ones included.
double TimestampUnitForPayloadType(uint8_t payload_type);

// One call's RTP session built from plain settings: sends audio packets and
// hands received ones to two callbacks.
//
// Threads: the owner sets, creates, sends, reads and closes from one thread
// (the span thread, under the channel mutex). OnRTPPacket runs on the poll
// thread when it is on, else inside ReadPackets; OnRecvPacket runs inside
// ReadPackets. Because callbacks may come from the poll thread, a subclass
// calls Close() in its own destructor.
class QRTPSession {
public:
    static constexpr size_t kIPTextSize = 256;

    QRTPSession();
    virtual ~QRTPSession();
    QRTPSession(const QRTPSession&) = delete;
    QRTPSession& operator=(const QRTPSession&) = delete;

    // Each packet as it arrives, with its own sender.
    virtual void OnRTPPacket(QRTPPacket* packet, const char* sender_ip, uint16_t sender_port) = 0;
    // Each packet taken by ReadPackets, with its own sender.
    virtual void OnRecvPacket(QRTPPacket* packet, const char* sender_ip, uint16_t sender_port) = 0;

    // These only store; Create uses them.
    void SetPayloadType(uint8_t payload_type) { m_nPayloadType = payload_type; }
    void SetMark(uint8_t mark) { m_nMark = mark; }
    void SetTimestampIncrement(uint32_t increment) { m_nTimestampInc = increment; }
    void SetLocalPort(uint16_t port) { m_nLocalPort = port; }
    void SetLocalIP(const char* ip);
    void SetRemotePort(uint16_t port) { m_nRemotePort = port; }
    void SetRemoteIP(const char* ip);
    void SetUsePollThread(uint8_t on) { m_bUsePollThread = on; }
    void SetAcceptOwnPackets(uint8_t on) { m_bAcceptOwnPackets = on; }
    // Sockets bound already, which Create runs on instead of binding the
    // local IP and port; a failed Create closes them.
    void AdoptPortPair(qzrtp::RtpPortPair pair) { m_AdoptedPorts = std::move(pair); }

    // True when the session runs. A failure leaves nothing bound.
    bool Create();
    // Sends BYE and closes; true.
    bool Close();

    // 0 or the session's negative error code.
    int SendPacket(const void* data, size_t length, int repeat);
    int SendPacket(const void* data, size_t length, uint8_t payload_type, uint8_t mark,
                   uint32_t increment, int repeat);
    // With a header extension of ext_words 32-bit words; sent once.
    int SendPacket(const void* data, size_t length, uint16_t ext_id, const void* ext_data,
                   size_t ext_words);
    int SendPacket(const void* data, size_t length, uint8_t payload_type, uint8_t mark,
                   uint32_t increment, uint16_t ext_id, const void* ext_data, size_t ext_words);

    // The session's result; -1 when the text is not a dotted IPv4 address.
    int AddDestination(const char* ip, uint16_t port);
    int DeleteDestination(const char* ip, uint16_t port);
    void ClearDestinations();

    // Hands every waiting packet to OnRecvPacket; 0.
    int ReadPackets();
    // Milliseconds since Create (or construction).
    uint32_t GetElapsedTime() const;

    // The bound RTP port (0 when not created), for owners that asked for any.
    uint16_t GetBoundLocalPort() const;

protected:
    std::unique_ptr<QRTPAppSession> m_pSession;
    uint8_t m_nPayloadType = 0;
    char m_szLocalIP[kIPTextSize] = {};
    uint16_t m_nLocalPort = 0;
    char m_szRemoteIP[kIPTextSize] = {};
    uint16_t m_nRemotePort = 0;
    uint8_t m_nMark = 0;
    uint32_t m_nTimestampInc = 160;
    uint8_t m_bUsePollThread = 1;
    uint8_t m_bAcceptOwnPackets = 0;
    uint32_t m_nStartTick = 0;
    qzrtp::RtpPortPair m_AdoptedPorts;
};

}  // namespace QRTP
