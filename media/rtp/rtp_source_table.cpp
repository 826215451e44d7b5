/*
 * Sorts received datagrams by SSRC into per-source queues and hands the packets to a reader.
 * ProcessRtp parses, finds or creates the source, checks address and sequence, then queues;
 * ProcessRtcp has the parser call back into the table, which passes sender and time to those
 * callbacks through members. A reader picks a source with the Goto methods, takes packets with
 * GetNextPacket and gives the records back through DeletePacket, from where AcquirePacket reuses
 * them. m_queued must match the sum of all queues, and m_cursor is a plain index, so whatever
 * erases sources resets it.
 */
#include "media/rtp/rtp_source_table.h"

#include <algorithm>

namespace qzrtp {

namespace {
constexpr size_t kMaxSparePackets = 1024;
}

RtpSource* RtpSourceTable::Find(uint32_t ssrc) {
    for (auto& s : m_sources) {
        if (s->m_ssrc == ssrc) {
            return s.get();
        }
    }
    return nullptr;
}

const RtpSource* RtpSourceTable::FindSource(uint32_t ssrc) const {
    for (const auto& s : m_sources) {
        if (s->m_ssrc == ssrc) {
            return s.get();
        }
    }
    return nullptr;
}

// Null only when the table is full and nothing can be evicted. The sources are held by pointer, so
// the result survives growth of the vector but not the removal of its source.
RtpSource* RtpSourceTable::FindOrCreate(uint32_t ssrc, double now) {
    if (RtpSource* found = Find(ssrc)) {
        return found;
    }
    if (m_sources.size() >= kMaxSources) {
        ++m_counters.source_limit;
        const auto evicted = Evictable();
        if (evicted == m_sources.end()) {
            return nullptr;
        }
        // Emptied before the erase, so that m_queued goes down and the records are reused.
        DropPackets(**evicted);
        m_sources.erase(evicted);
        m_cursor = 0;
    }
    m_sources.push_back(std::make_unique<RtpSource>(ssrc));
    m_sources.back()->m_lastActivity = now;
    return m_sources.back().get();
}

// The source on probation silent the longest, unless it comes from the
// address we send to.
std::vector<std::unique_ptr<RtpSource>>::iterator RtpSourceTable::Evictable() {
    auto chosen = m_sources.end();
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it) {
        const RtpSource& s = **it;
        if (s.IsValidated() || (m_expected && s.m_rtpAddress && *s.m_rtpAddress == *m_expected)) {
            continue;
        }
        // The strict comparison keeps the earlier entry when two have been silent equally long.
        if (chosen == m_sources.end() || s.m_lastActivity < (*chosen)->m_lastActivity) {
            chosen = it;
        }
    }
    return chosen;
}

void RtpSourceTable::DropPackets(RtpSource& source) {
    while (!source.m_packets.empty()) {
        DeletePacket(PopFront(source));
    }
}

// The queue must not be empty. Apart from Clear, m_queued goes down only here.
std::unique_ptr<RtpPacket> RtpSourceTable::PopFront(RtpSource& source) {
    std::unique_ptr<RtpPacket> packet = std::move(source.m_packets.front());
    source.m_packets.pop_front();
    --m_queued;
    return packet;
}

// A source on probation keeps only its newest packets, a validated one at
// most kMaxQueuedPerSource; the whole table at most kMaxQueuedTotal, taken
// from the longest queue.
void RtpSourceTable::BoundQueues(RtpSource& source) {
    const bool probation = !source.IsValidated();
    const size_t limit = probation ? kMaxQueuedOnProbation : kMaxQueuedPerSource;
    // Runs before the new packet is pushed, hence >=: a validated source with 50 waiting loses its
    // oldest and ends at 50 again.
    if (source.m_packets.size() >= limit) {
        ++(probation ? m_counters.probation : m_counters.queue_overflow);
        DeletePacket(PopFront(source));
    }
    if (m_queued < kMaxQueuedTotal) {
        return;
    }
    RtpSource* longest = &source;
    for (auto& s : m_sources) {
        // On a tie the receiving source pays first, then the earliest in the table.
        if (s->m_packets.size() > longest->m_packets.size()) {
            longest = s.get();
        }
    }
    if (!longest->m_packets.empty()) {
        ++m_counters.queue_overflow;
        DeletePacket(PopFront(*longest));
    }
}

std::unique_ptr<RtpPacket> RtpSourceTable::AcquirePacket() {
    if (m_spare.empty()) {
        return std::make_unique<RtpPacket>();
    }
    std::unique_ptr<RtpPacket> packet = std::move(m_spare.back());
    m_spare.pop_back();
    return packet;
}

void RtpSourceTable::DeletePacket(std::unique_ptr<RtpPacket> packet) {
    // A null packet is ignored; one beyond the spare limit is freed on return.
    if (packet && m_spare.size() < kMaxSparePackets) {
        m_spare.push_back(std::move(packet));
    }
}

void RtpSourceTable::CountParseError(RtpParseResult result) {
    switch (result) {
    case RtpParseResult::kOk: break;
    case RtpParseResult::kTooShort: ++m_counters.too_short; break;
    case RtpParseResult::kBadVersion: ++m_counters.bad_version; break;
    case RtpParseResult::kCsrcPastEnd: ++m_counters.csrc_past_end; break;
    case RtpParseResult::kExtensionPastEnd: ++m_counters.extension_past_end; break;
    case RtpParseResult::kPaddingPastEnd: ++m_counters.padding_past_end; break;
    case RtpParseResult::kRtcpPayloadType: ++m_counters.rtcp_type_on_rtp_port; break;
    }
}

RtpPacket* RtpSourceTable::ProcessRtp(const uint8_t* data, size_t length,
                                            const RtpIPv4Address& sender, double now,
                                            double timestamp_unit, uint32_t own_ssrc,
                                            bool accept_own) {
    std::unique_ptr<RtpPacket> packet = AcquirePacket();
    const RtpParseResult parsed = packet->Assign(data, length, sender, now);
    if (parsed != RtpParseResult::kOk) {
        CountParseError(parsed);
        DeletePacket(std::move(packet));
        return nullptr;
    }
    // Tested before FindOrCreate, so our own looped packets never take a place in the table.
    if (packet->GetSSRC() == own_ssrc && !accept_own) {
        ++m_counters.own;
        DeletePacket(std::move(packet));
        return nullptr;
    }
    RtpSource* source = FindOrCreate(packet->GetSSRC(), now);
    // FindOrCreate has already counted this in source_limit.
    if (source == nullptr) {
        DeletePacket(std::move(packet));
        return nullptr;
    }
    // RFC 3550 8.2: a known SSRC from another transport address is a third
    // party's collision or a loop; the source keeps the address it came from.
    if (source->m_rtpAddress && !(*source->m_rtpAddress == sender)) {
        ++m_counters.stranger;
        DeletePacket(std::move(packet));
        return nullptr;
    }
    // Read before UpdateSequence, which may validate the source. A refusal during probation is no
    // drop: the packet is queued but HasData hides it, so after sequence 10 then 11 both become
    // readable.
    const bool was_validated = source->IsValidated();
    if (!source->UpdateSequence(packet->GetSequenceNumber()) && was_validated) {
        ++m_counters.bad_sequence;
        DeletePacket(std::move(packet));
        return nullptr;
    }
    if (!source->m_rtpAddress) {
        source->m_rtpAddress = sender;
    }
    if (source->IsValidated()) {
        // The signed distance puts a late packet before a wrap: with m_cycles 65536 and m_maxSeq
        // 2, sequence 65534 is -4 ahead and becomes 65534, not 131070.
        const int16_t ahead = static_cast<int16_t>(packet->GetSequenceNumber() - source->m_maxSeq);
        packet->SetExtendedSequenceNumber(source->m_cycles + source->m_maxSeq +
                                          static_cast<uint32_t>(static_cast<int32_t>(ahead)));
        source->UpdateJitter(packet->GetTimestamp(), now, timestamp_unit);
    }
    source->m_lastActivity = now;
    source->m_lastRtpTime = now;
    // Comes after UpdateSequence, so a packet that has just validated its source meets the larger
    // limit, and before the push, so the new packet is not the one dropped.
    BoundQueues(*source);
    ++m_counters.rtp_accepted;
    source->m_packets.push_back(std::move(packet));
    ++m_queued;
    return source->m_packets.back().get();
}

bool RtpSourceTable::ProcessRtcp(const uint8_t* data, size_t length, const RtpIPv4Address& sender,
                                 double now, uint32_t own_ssrc) {
    // Set before parsing, because the callbacks read these during ParseRtcpCompound.
    m_rtcpSender = sender;
    m_rtcpNow = now;
    m_ownSsrc = own_ssrc;
    m_rtcpStranger = false;
    if (ParseRtcpCompound(data, length, this) != RtcpParseResult::kOk) {
        ++m_counters.bad_rtcp;
        return false;
    }
    // The flag makes several refused items in one datagram count once.
    if (m_rtcpStranger) {
        ++m_counters.stranger;
    }
    ++m_counters.rtcp_accepted;
    return true;
}

// The first item accepted for an SSRC fixes its RTCP address, apart from the RTP one; later items
// from elsewhere get null and change nothing. Success also refreshes m_lastActivity, so RTCP alone
// keeps a source from timing out.
RtpSource* RtpSourceTable::RtcpSource(uint32_t ssrc) {
    if (ssrc == m_ownSsrc) {
        return nullptr;  // our own reports looped back
    }
    RtpSource* source = FindOrCreate(ssrc, m_rtcpNow);
    if (source == nullptr) {
        return nullptr;
    }
    if (source->m_rtcpAddress && !(*source->m_rtcpAddress == m_rtcpSender)) {
        m_rtcpStranger = true;
        return nullptr;
    }
    source->m_rtcpAddress = m_rtcpSender;
    source->m_lastActivity = m_rtcpNow;
    return source;
}

void RtpSourceTable::OnSenderReport(uint32_t ssrc, const RtcpSenderInfo& info) {
    if (RtpSource* source = RtcpSource(ssrc)) {
        source->m_lastSr = info;
        source->m_lastSrArrival = m_rtcpNow;
    }
}

// Called for its side effects: the reporter gets an entry or has its activity refreshed.
void RtpSourceTable::OnReceiverReport(uint32_t ssrc) { RtcpSource(ssrc); }

void RtpSourceTable::OnReportBlock(uint32_t, const RtcpReportBlock&) {
    // What others report about us is not used by the engine.
}

void RtpSourceTable::OnSdesItem(uint32_t ssrc, uint8_t type, std::string_view text) {
    if (type != kSdesCname) {
        return;
    }
    if (RtpSource* source = RtcpSource(ssrc)) {
        source->m_cname.assign(text.data(), text.size());
    }
}

void RtpSourceTable::OnBye(uint32_t ssrc) {
    if (RtpSource* source = RtcpSource(ssrc)) {
        // The source stays listed until Sweep; another BYE restarts the delay.
        source->m_byeTime = m_rtcpNow;
    }
}

void RtpSourceTable::Sweep(double now, double timeout, double bye_delay) {
    const auto gone = [&](const std::unique_ptr<RtpSource>& s) {
        // Tested ahead of the queue check, so unread packets do not keep a source on probation:
        // last active at 10.0, it goes at 12.0.
        if (!s->IsValidated() && now - s->m_lastActivity >= kProbationTimeout) {
            return true;
        }
        if (!s->m_packets.empty()) {
            return false;
        }
        if (s->m_byeTime >= 0 && now - s->m_byeTime >= bye_delay) {
            return true;
        }
        return now - s->m_lastActivity >= timeout;
    };
    // Packets are released in a pass of their own, since erasing a source with a full queue would
    // leave m_queued too high. Emptying a queue cannot turn the test false, so the erase below
    // picks the same sources.
    for (auto& s : m_sources) {
        if (gone(s)) {
            DropPackets(*s);
        }
    }
    m_sources.erase(std::remove_if(m_sources.begin(), m_sources.end(), gone), m_sources.end());
    m_cursor = 0;
}

void RtpSourceTable::Clear() {
    for (auto& s : m_sources) {
        for (auto& p : s->m_packets) {
            DeletePacket(std::move(p));
        }
    }
    m_sources.clear();
    m_cursor = 0;
    // Set directly, as the loop above does not go through PopFront. The counters and the expected
    // sender are kept.
    m_queued = 0;
}

bool RtpSourceTable::GotoFirstSourceWithData() {
    m_cursor = 0;
    while (m_cursor < m_sources.size() && !m_sources[m_cursor]->HasData()) {
        ++m_cursor;
    }
    return m_cursor < m_sources.size();
}

bool RtpSourceTable::GotoNextSourceWithData() {
    // Past the end it stays false until GotoFirstSourceWithData or a removal resets the cursor.
    if (m_cursor >= m_sources.size()) {
        return false;
    }
    ++m_cursor;
    while (m_cursor < m_sources.size() && !m_sources[m_cursor]->HasData()) {
        ++m_cursor;
    }
    return m_cursor < m_sources.size();
}

RtpSource* RtpSourceTable::GetCurrentSourceInfo() {
    return m_cursor < m_sources.size() ? m_sources[m_cursor].get() : nullptr;
}

std::unique_ptr<RtpPacket> RtpSourceTable::GetNextPacket() {
    RtpSource* source = GetCurrentSourceInfo();
    // The cursor may rest on a source on probation, whose packets must not get out. Packets leave
    // in order of arrival, not of sequence, and the caller owns the result.
    if (source == nullptr || !source->HasData()) {
        return nullptr;
    }
    return PopFront(*source);
}

size_t RtpSourceTable::CountSendersSince(double since) const {
    // Sources on probation count too; one known only from RTCP has -1 and is left out for any
    // non-negative time.
    return static_cast<size_t>(std::count_if(m_sources.begin(), m_sources.end(),
                                             [&](const auto& s) { return s->m_lastRtpTime >= since; }));
}

}  // namespace qzrtp
