#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "media/rtp/rtcp_packet.h"
#include "media/rtp/rtp_source.h"

namespace qzrtp {

// Why received datagrams were taken or dropped; every drop is counted once.
struct RtpReceiveCounters {
    uint64_t rtp_accepted = 0;
    uint64_t rtcp_accepted = 0;
    uint64_t empty = 0;
    uint64_t truncated = 0;  // longer than a receive slot
    uint64_t too_short = 0;
    uint64_t bad_version = 0;
    uint64_t csrc_past_end = 0;
    uint64_t extension_past_end = 0;
    uint64_t padding_past_end = 0;
    uint64_t rtcp_type_on_rtp_port = 0;
    uint64_t bad_rtcp = 0;
    uint64_t stranger = 0;        // a known SSRC from another transport address
    uint64_t own = 0;             // our own SSRC while own packets are refused
    uint64_t bad_sequence = 0;    // a sequence jump not (yet) believed
    uint64_t source_limit = 0;    // a new SSRC while the table is full
    uint64_t queue_overflow = 0;  // oldest waiting packet dropped for a new one
    // A packet of a source still on probation dropped: such a source keeps
    // only the packets that may validate it.
    uint64_t probation = 0;

    uint64_t Dropped() const {
        return empty + truncated + too_short + bad_version + csrc_past_end + extension_past_end +
               padding_past_end + rtcp_type_on_rtp_port + bad_rtcp + stranger + own +
               bad_sequence + source_limit + queue_overflow + probation;
    }
};

// The session's table of remote sources (RFC 3550 section 8.2 and appendix
// A.1): turns received datagrams into queued packets, each with its own
// sender address, and keeps what the reports need. Whatever arrives, the
// table holds at most kMaxSources sources and kMaxQueuedTotal packets; a
// source on probation holds no more than the packets that may validate it,
// is forgotten soon when it goes silent, and gives its place to a new
// source when the table is full, so strangers cannot keep the peer out.
// Not thread-safe: the session calls it under its data lock.
class RtpSourceTable : private RtcpHandler {
public:
    static constexpr size_t kMaxSources = 64;
    // Twice the jitter buffer's default depth (25 frames): the buffer takes
    // the packets at every tick, so a longer queue only holds stale audio.
    static constexpr size_t kMaxQueuedPerSource = 50;
    // Packets kept by a source on probation (RFC 3550 A.1 MIN_SEQUENTIAL).
    static constexpr size_t kMaxQueuedOnProbation = 2;
    static constexpr size_t kMaxQueuedTotal = 4 * kMaxQueuedPerSource;
    // Seconds of silence after which a source on probation is forgotten.
    static constexpr double kProbationTimeout = 2.0;

    RtpSourceTable() = default;
    RtpSourceTable(const RtpSourceTable&) = delete;
    RtpSourceTable& operator=(const RtpSourceTable&) = delete;

    // Takes one RTP datagram. Returns the queued packet (still owned by the
    // table) or null when the datagram was dropped and counted.
    RtpPacket* ProcessRtp(const uint8_t* data, size_t length, const RtpIPv4Address& sender,
                                double now, double timestamp_unit, uint32_t own_ssrc,
                                bool accept_own);
    // Takes one RTCP datagram; false when it was dropped and counted.
    bool ProcessRtcp(const uint8_t* data, size_t length, const RtpIPv4Address& sender, double now,
                     uint32_t own_ssrc);
    void CountEmpty() { ++m_counters.empty; }
    void CountTruncated() { ++m_counters.truncated; }

    // Forgets sources silent for `timeout` seconds and those that said BYE
    // `bye_delay` seconds ago, once nothing of theirs waits to be read.
    // Sources on probation go after kProbationTimeout of silence, whatever
    // they hold.
    void Sweep(double now, double timeout, double bye_delay);
    void Clear();
    // The address the session sends to: a source from it is never pushed
    // out of a full table by another source on probation.
    void SetExpectedSender(const std::optional<RtpIPv4Address>& sender) { m_expected = sender; }
    size_t QueuedPackets() const { return m_queued; }

    // Iteration over the sources with readable packets, in order of arrival.
    bool GotoFirstSourceWithData();
    bool GotoNextSourceWithData();
    RtpSource* GetCurrentSourceInfo();
    // The next packet of the current source; null when it has none.
    std::unique_ptr<RtpPacket> GetNextPacket();
    // Returns a read packet's record for reuse.
    void DeletePacket(std::unique_ptr<RtpPacket> packet);

    size_t GetSourceCount() const { return m_sources.size(); }
    const RtpSource* FindSource(uint32_t ssrc) const;
    // Sources that sent RTP since `since`.
    size_t CountSendersSince(double since) const;
    template <typename F>
    void ForEachSource(F&& visit) {
        for (auto& s : m_sources) {
            visit(*s);
        }
    }
    const RtpReceiveCounters& GetCounters() const { return m_counters; }

private:
    RtpSource* Find(uint32_t ssrc);
    RtpSource* FindOrCreate(uint32_t ssrc, double now);
    std::unique_ptr<RtpPacket> AcquirePacket();
    // A source on probation to give its place to a new one, or null.
    std::vector<std::unique_ptr<RtpSource>>::iterator Evictable();
    void DropPackets(RtpSource& source);
    // Makes room for one more packet of `source`.
    void BoundQueues(RtpSource& source);
    std::unique_ptr<RtpPacket> PopFront(RtpSource& source);
    void CountParseError(RtpParseResult result);
    // The source an RTCP item of `ssrc` may speak for, or null.
    RtpSource* RtcpSource(uint32_t ssrc);

    // RtcpHandler, for the datagram being processed.
    void OnSenderReport(uint32_t ssrc, const RtcpSenderInfo& info) override;
    void OnReceiverReport(uint32_t ssrc) override;
    void OnReportBlock(uint32_t reporter, const RtcpReportBlock& block) override;
    void OnSdesItem(uint32_t ssrc, uint8_t type, std::string_view text) override;
    void OnBye(uint32_t ssrc) override;

    std::vector<std::unique_ptr<RtpSource>> m_sources;
    std::vector<std::unique_ptr<RtpPacket>> m_spare;
    size_t m_cursor = 0;
    size_t m_queued = 0;  // packets waiting in all sources
    std::optional<RtpIPv4Address> m_expected;
    RtpReceiveCounters m_counters;

    RtpIPv4Address m_rtcpSender;
    double m_rtcpNow = 0;
    uint32_t m_ownSsrc = 0;
    bool m_rtcpStranger = false;
};

}  // namespace qzrtp
