#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/CMutex.h"
#include "media/rtp/rtcp_scheduler.h"
#include "media/rtp/rtp_address.h"
#include "media/rtp/rtp_packet.h"
#include "media/rtp/rtp_packet_builder.h"
#include "media/rtp/rtp_session_params.h"
#include "media/rtp/rtp_source_table.h"
#include "media/rtp/udpv4_transmitter.h"

namespace qzrtp {

class RtpPollThread;

// One RTP session over UDP/IPv4 (RFC 3550): two sockets, a destination list,
// the packet builder, the table of remote sources, and RTCP sender and
// receiver reports with a CNAME at the RFC's interval, BYE at the end.
//
// Threads: any thread may send and change destinations; received packets are
// read between BeginDataAccess and EndDataAccess. With the poll thread on,
// that thread receives and calls OnRTPPacket; without it, Poll does.
// Lock order: the data lock before the send lock.
class RtpSession {
public:
    RtpSession();
    virtual ~RtpSession();
    RtpSession(const RtpSession&) = delete;
    RtpSession& operator=(const RtpSession&) = delete;

    // Binds the sockets and starts the reports; 0 or a negative code.
    int Create(const RtpSessionParams& params, const RtpUdpv4TransmissionParams& transport);
    // Starts on sockets bound already (see RtpPortPair); 0 or a negative
    // code, and the pair is closed on a failure.
    int Create(const RtpSessionParams& params, RtpPortPair sockets);
    // Closes at once, without BYE.
    void Destroy();
    // Sends BYE (with the reason, at most 255 bytes) when the session ever
    // sent anything, then closes. BYE goes out at once (RFC 3550 6.3.7 lets a
    // session of under 50 members skip the back-off), so nothing here waits;
    // max_wait_seconds only bounds the stop of the poll thread.
    void BYEDestroy(double max_wait_seconds, const void* reason, size_t reason_length);
    bool IsActive() const { return m_created.load(std::memory_order_acquire); }

    int AddDestination(const RtpIPv4Address& address);
    int DeleteDestination(const RtpIPv4Address& address);
    void ClearDestinations();

    int SetDefaultPayloadType(uint8_t pt);
    int SetDefaultMark(bool mark);
    int SetDefaultTimestampIncrement(uint32_t increment);

    // Builds one packet (sequence +1, timestamp + increment) and sends it
    // `repeat` times: the same datagram each time. A repeat below 1 sends
    // nothing but still counts and advances. 0 or a negative code.
    int SendPacket(const void* data, size_t length, int repeat = 1);
    int SendPacket(const void* data, size_t length, uint8_t pt, bool mark, uint32_t increment,
                   int repeat = 1);
    // With a header extension of ext_words 32-bit words; sent once.
    int SendPacketEx(const void* data, size_t length, uint16_t ext_id, const void* ext_data,
                     size_t ext_words);
    int SendPacketEx(const void* data, size_t length, uint8_t pt, bool mark, uint32_t increment,
                     uint16_t ext_id, const void* ext_data, size_t ext_words);

    // Receives what waits, runs the hook and sends a report when one is due.
    int Poll();

    void BeginDataAccess() { m_dataLock.Lock(); }
    void EndDataAccess() { m_dataLock.Unlock(); }
    // The calls below need the data access.
    bool GotoFirstSourceWithData() { return m_sources.GotoFirstSourceWithData(); }
    bool GotoNextSourceWithData() { return m_sources.GotoNextSourceWithData(); }
    RtpSource* GetCurrentSourceInfo() { return m_sources.GetCurrentSourceInfo(); }
    std::unique_ptr<RtpPacket> GetNextPacket() { return m_sources.GetNextPacket(); }
    void DeletePacket(std::unique_ptr<RtpPacket> packet) { m_sources.DeletePacket(std::move(packet)); }
    RtpReceiveCounters GetReceiveCounters();

    uint32_t GetLocalSSRC();
    double GetTimestampUnit() const { return m_params.own_timestamp_unit; }
    const std::string& GetCNAME() const { return m_cname; }
    RtpIPv4Address GetLocalRtpAddress() const { return m_localRtp; }
    // Monotonic time the next report is due; for the poll thread's wait.
    double NextReportDue();
    // Waits for data, a wake-up or the time-out; for the poll thread.
    int WaitForIncomingData(double timeout_seconds, int wake_fd);

protected:
    // Called for every accepted RTP packet as it arrives, under the data
    // lock: on the poll thread when it runs, else inside Poll. The packet is
    // the table's; it stays queued for the reader.
    virtual void OnRTPPacket(RtpPacket* packet, double receive_time, const RtpIPv4Address& sender);

private:
    struct Defaults {
        uint8_t pt;
        bool mark;
        uint32_t increment;
    };
    // Create, with the transmitter's sockets opened by open_sockets.
    template <typename OpenSockets>
    int CreateWith(const RtpSessionParams& params, OpenSockets&& open_sockets);
    // The rest of Create once the transmitter runs; needs both locks.
    int Start(const RtpSessionParams& params);
    Defaults CurrentDefaults();
    int Send(const void* data, size_t length, uint8_t pt, bool mark, uint32_t increment, int repeat,
             bool with_extension, uint16_t ext_id, const void* ext_data, size_t ext_words);
    // Needs the data lock.
    void RunReports(double now, bool with_bye, std::string_view bye_reason = {});
    bool WeSentRecently(double now) const;
    // Needs the data lock: whether this poll reads the RTCP socket too.
    bool ReadsRtcpAt(double now);
    void StopPollThread(double max_wait_seconds);

    QZAPI::CMutex m_dataLock;
    QZAPI::CMutex m_sendLock;
    std::atomic<bool> m_created{false};
    RtpSessionParams m_params;
    UdpV4Transmitter m_transmitter;
    RtpPacketBuilder m_builder;
    RtpSourceTable m_sources;
    RtcpScheduler m_scheduler;
    std::unique_ptr<RtpPollThread> m_pollThread;
    std::string m_cname;
    RtpIPv4Address m_localRtp;
    double m_lastRtpSend = -1;
    double m_lastRtcpRead = 0;  // under the data lock; 0: not read yet
    bool m_sentRtcp = false;
};

}  // namespace qzrtp
