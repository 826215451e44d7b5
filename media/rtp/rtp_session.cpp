/*
 * Ties the transmitter, packet builder, source table and report scheduler into one RTP session.
 * Create opens the sockets and resets that state under both locks. A send then builds and
 * transmits under the send lock, while Poll receives under the data lock and lets RunReports
 * decide whether a report goes out. The data lock guards the sources, the send lock the builder.
 * Shutdown has a fixed order: poll thread, BYE if one is wanted, sockets.
 */
#include "media/rtp/rtp_session.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "media/rtp/rtp_errors.h"
#include "media/rtp/rtp_poll_thread.h"
#include "media/rtp/rtp_random.h"
#include "media/rtp/rtp_time.h"

namespace qzrtp {

namespace {

// RFC 7022 short-term persistent CNAME: 96 random bits, so the report
// reveals neither user nor host.
std::string RandomCname() {
    // Three values of 8 hex digits make 24 characters plus the terminator, which fits.
    char text[32];
    std::snprintf(text, sizeof text, "%08x%08x%08x", RandomU32(), RandomU32(), RandomU32());
    return text;
}

constexpr double kByeForgetDelay = 2.0;
// RTCP comes seconds apart (RFC 3550 6.2): a poll on every frame would
// mostly find its socket empty.
constexpr double kRtcpReadInterval = 0.2;
constexpr double kTimeoutIntervals = 5.0;  // RFC 3550 6.3.5

}  // namespace

RtpSession::RtpSession() : m_builder(kMaxDatagramBytes) {}

RtpSession::~RtpSession() { Destroy(); }

int RtpSession::Create(const RtpSessionParams& params, const RtpUdpv4TransmissionParams& transport) {
    return CreateWith(params, [&] { return m_transmitter.Create(transport); });
}

// The pair is taken by value, so when CreateWith refuses before it calls Adopt, the pair's
// destructor closes the sockets on return.
int RtpSession::Create(const RtpSessionParams& params, RtpPortPair sockets) {
    return CreateWith(params, [&] { return m_transmitter.Adopt(std::move(sockets)); });
}

// Both Create overloads share the locks and checks here and differ only in open_sockets. It runs
// after the checks, so a refused call never touches the sockets of a running session.
template <typename OpenSockets>
int RtpSession::CreateWith(const RtpSessionParams& params, OpenSockets&& open_sockets) {
    QZAPI::CMutexLock data(m_dataLock);
    QZAPI::CMutexLock send(m_sendLock);
    if (IsActive()) {
        return kRtpErrAlreadyCreated;
    }
    // The negated comparison refuses NaN along with zero and negative units.
    if (!(params.own_timestamp_unit > 0)) {
        return kRtpErrBadTimestampUnit;
    }
    const int status = open_sockets();
    return status != kRtpOk ? status : Start(params);
}

int RtpSession::Start(const RtpSessionParams& params) {
    m_params = params;
    m_builder.SetMaxPacketBytes(params.max_packet_bytes);
    m_builder.Reset();
    m_sources.Clear();
    m_cname = RandomCname();
    m_localRtp = m_transmitter.GetLocalRtpAddress();
    // -1 means no RTP sent yet; WeSentRecently and BYEDestroy test for it.
    m_lastRtpSend = -1;
    m_lastRtcpRead = 0;
    m_sentRtcp = false;
    m_scheduler.Start(MonotonicSeconds());
    // Set before the thread starts, because Poll gives up on an inactive session. The thread's
    // first NextReportDue blocks until CreateWith lets go of the send lock.
    m_created.store(true, std::memory_order_release);
    if (params.use_poll_thread) {
        m_pollThread = std::make_unique<RtpPollThread>(*this);
        if (!m_pollThread->Begin()) {
            m_pollThread.reset();
            m_created.store(false, std::memory_order_release);
            m_transmitter.Destroy();
            return kRtpErrPoll;
        }
    }
    return kRtpOk;
}

void RtpSession::StopPollThread(double max_wait_seconds) {
    // Outside the locks: the thread may be waiting for the data lock.
    if (m_pollThread) {
        m_pollThread->Finish(max_wait_seconds);
        m_pollThread.reset();
    }
}

// Clearing the flag first makes new sends and polls return kRtpErrNotCreated while the thread
// stops. The sockets close only after that, since the thread waits on them without a lock. The
// destructor calls this again after an explicit close.
void RtpSession::Destroy() {
    m_created.store(false, std::memory_order_release);
    StopPollThread(1.0);
    QZAPI::CMutexLock data(m_dataLock);
    QZAPI::CMutexLock send(m_sendLock);
    m_transmitter.Destroy();
    m_sources.Clear();
}

// The session stays active until the closing Destroy. With the poll thread stopped first, the last
// report runs on the caller's thread.
void RtpSession::BYEDestroy(double max_wait_seconds, const void* reason, size_t reason_length) {
    if (!IsActive()) {
        return;
    }
    StopPollThread(max_wait_seconds > 0 ? max_wait_seconds : 1.0);
    {
        QZAPI::CMutexLock data(m_dataLock);
        bool sent_anything;
        {
            // Has its own scope because RunReports takes the send lock itself.
            QZAPI::CMutexLock send(m_sendLock);
            sent_anything = m_lastRtpSend >= 0 || m_sentRtcp;
        }
        // RFC 3550 6.3.7: one that never sent RTP or RTCP sends no BYE.
        if (sent_anything) {
            // A null reason counts as empty, whatever reason_length says.
            const std::string_view why(static_cast<const char*>(reason),
                                       reason != nullptr ? reason_length : 0);
            RunReports(MonotonicSeconds(), true, why);
        }
    }
    Destroy();
}

// Needs both locks: the destination list belongs to the send side, the expected sender to the
// source table.
int RtpSession::AddDestination(const RtpIPv4Address& address) {
    QZAPI::CMutexLock data(m_dataLock);
    QZAPI::CMutexLock send(m_sendLock);
    if (!IsActive()) {
        return kRtpErrNotCreated;
    }
    const int result = m_transmitter.AddDestination(address);
    // The peer we send to is the one whose stream must get through.
    if (result == kRtpOk) {
        m_sources.SetExpectedSender(address);
    }
    return result;
}

int RtpSession::DeleteDestination(const RtpIPv4Address& address) {
    QZAPI::CMutexLock send(m_sendLock);
    return IsActive() ? m_transmitter.DeleteDestination(address) : kRtpErrNotCreated;
}

void RtpSession::ClearDestinations() {
    QZAPI::CMutexLock data(m_dataLock);
    QZAPI::CMutexLock send(m_sendLock);
    m_transmitter.ClearDestinations();
    m_sources.SetExpectedSender(std::nullopt);
}

int RtpSession::SetDefaultPayloadType(uint8_t pt) {
    if (pt > 127) {
        return kRtpErrBadPayloadType;
    }
    QZAPI::CMutexLock send(m_sendLock);
    m_builder.SetDefaultPayloadType(pt);
    return kRtpOk;
}

int RtpSession::SetDefaultMark(bool mark) {
    QZAPI::CMutexLock send(m_sendLock);
    m_builder.SetDefaultMark(mark);
    return kRtpOk;
}

int RtpSession::SetDefaultTimestampIncrement(uint32_t increment) {
    QZAPI::CMutexLock send(m_sendLock);
    m_builder.SetDefaultTimestampIncrement(increment);
    return kRtpOk;
}

// One hold of the send lock covers build and send, because the builder has a single buffer that
// another thread's build would overwrite.
int RtpSession::Send(const void* data, size_t length, uint8_t pt, bool mark, uint32_t increment,
                     int repeat, bool with_extension, uint16_t ext_id, const void* ext_data,
                     size_t ext_words) {
    QZAPI::CMutexLock send(m_sendLock);
    if (!IsActive()) {
        return kRtpErrNotCreated;
    }
    const double now = MonotonicSeconds();
    const int built = with_extension
                          ? m_builder.BuildEx(data, length, pt, mark, increment, ext_id, ext_data,
                                              ext_words, now)
                          : m_builder.Build(data, length, pt, mark, increment, now);
    if (built != kRtpOk) {
        return built;
    }
    // The builder has advanced by now, so a failed send still uses up a sequence number but leaves
    // m_lastRtpSend alone.
    const int status =
        m_transmitter.SendRtp(m_builder.GetPacket(), m_builder.GetPacketLength(), repeat);
    if (status != kRtpOk) {
        return status;
    }
    // Counted once however often it went out.
    m_lastRtpSend = now;
    return kRtpOk;
}

// Returns a copy and drops the lock before Send takes it again, so a default changed in between
// does not affect the packet about to be sent.
RtpSession::Defaults RtpSession::CurrentDefaults() {
    QZAPI::CMutexLock send(m_sendLock);
    return {m_builder.GetDefaultPayloadType(), m_builder.GetDefaultMark(),
            m_builder.GetDefaultTimestampIncrement()};
}

int RtpSession::SendPacket(const void* data, size_t length, int repeat) {
    const Defaults d = CurrentDefaults();
    return Send(data, length, d.pt, d.mark, d.increment, repeat, false, 0, nullptr, 0);
}

int RtpSession::SendPacket(const void* data, size_t length, uint8_t pt, bool mark,
                           uint32_t increment, int repeat) {
    return Send(data, length, pt, mark, increment, repeat, false, 0, nullptr, 0);
}

int RtpSession::SendPacketEx(const void* data, size_t length, uint16_t ext_id,
                             const void* ext_data, size_t ext_words) {
    const Defaults d = CurrentDefaults();
    return Send(data, length, d.pt, d.mark, d.increment, 1, true, ext_id, ext_data, ext_words);
}

int RtpSession::SendPacketEx(const void* data, size_t length, uint8_t pt, bool mark,
                             uint32_t increment, uint16_t ext_id, const void* ext_data,
                             size_t ext_words) {
    return Send(data, length, pt, mark, increment, 1, true, ext_id, ext_data, ext_words);
}

void RtpSession::OnRTPPacket(RtpPacket*, double, const RtpIPv4Address&) {}

int RtpSession::Poll() {
    QZAPI::CMutexLock data(m_dataLock);
    if (!IsActive()) {
        return kRtpErrNotCreated;
    }
    const double now = MonotonicSeconds();
    // The send lock is held just for this read, so senders are not blocked while datagrams and the
    // hook are processed.
    uint32_t own_ssrc;
    {
        QZAPI::CMutexLock send(m_sendLock);
        own_ssrc = m_builder.GetSSRC();
    }
    // Truncated and empty datagrams are counted and go no further. RTP is stamped with the time of
    // this poll, RTCP with its own arrival time where there is one.
    const int status = m_transmitter.Poll([&](bool rtcp, const uint8_t* bytes, size_t length,
                                              const RtpIPv4Address& sender, bool truncated,
                                              double arrival) {
        if (truncated) {
            m_sources.CountTruncated();
        } else if (length == 0) {
            m_sources.CountEmpty();
        } else if (rtcp) {
            // A negative arrival falls back to now, and a later one is cut to it: with now = 10.0,
            // both -1 and 10.02 give 10.0, while 9.95 stays.
            m_sources.ProcessRtcp(bytes, length, sender, arrival >= 0 ? std::min(arrival, now) : now,
                                  own_ssrc);
        } else if (RtpPacket* packet =
                       m_sources.ProcessRtp(bytes, length, sender, now,
                                            m_params.own_timestamp_unit, own_ssrc,
                                            m_params.accept_own_packets)) {
            // Runs with the data lock held, so a slow hook delays readers and the next report.
            OnRTPPacket(packet, now, sender);
        }
    }, ReadsRtcpAt(now));
    // Comes after the receive, so a report covers what this poll has just read.
    RunReports(now, false);
    return status;
}

// Also records the read, so call it once per poll. After a read at 10.0 without a poll thread, a
// poll at 10.1 skips RTCP unless a report is due, and one at 10.3 reads it.
bool RtpSession::ReadsRtcpAt(double now) {
    // A poll thread reads whatever woke it. Otherwise RTCP is read every
    // kRtcpReadInterval, and before a report of ours, so the report speaks
    // of all that came; each datagram keeps the kernel's receive time, so
    // what it reports (the delay since a sender report) stays exact.
    const bool due = m_params.use_poll_thread || m_lastRtcpRead == 0 ||
                     now - m_lastRtcpRead >= kRtcpReadInterval || now >= m_scheduler.NextDue();
    if (due) {
        m_lastRtcpRead = now;
    }
    return due;
}

// The + 1 adds this session to the remote sources. With an interval of 5 s, RTP sent 9 s ago still
// makes us a sender; 10 s ago no longer does.
bool RtpSession::WeSentRecently(double now) const {
    // RFC 3550 6.3.8: a sender while it sent RTP within two intervals.
    const double interval = m_scheduler.DeterministicInterval(m_sources.GetSourceCount() + 1, 1, true);
    return m_lastRtpSend >= 0 && now - m_lastRtpSend < 2 * interval;
}

void RtpSession::RunReports(double now, bool with_bye, std::string_view bye_reason) {
    QZAPI::CMutexLock send(m_sendLock);
    const bool we_sent = WeSentRecently(now);
    const size_t members = m_sources.GetSourceCount() + 1;
    // Interval and sender count depend on each other, so this first interval assumes one sender.
    // It sets the window for counting senders, and that count then goes into the time-out and the
    // schedule.
    const double interval = m_scheduler.DeterministicInterval(members, 1, we_sent);
    const size_t senders = m_sources.CountSendersSince(now - 2 * interval) + (we_sent ? 1 : 0);
    // Runs on each call, due or not, so silent sources can expire between reports. An interval of
    // 5 s gives a time-out of 25 s.
    m_sources.Sweep(now, kTimeoutIntervals * m_scheduler.DeterministicInterval(members, senders, we_sent),
                    kByeForgetDelay);
    // A BYE skips the due check, and with it the wait for the next report time.
    if (!with_bye && !m_scheduler.IsDue(now, members, senders, we_sent)) {
        return;
    }
    RtcpCompoundWriter writer;
    const uint32_t ssrc = m_builder.GetSSRC();
    // we_sent implies a packet built since Start, so TimestampAt has a reference point.
    if (we_sent) {
        RtcpSenderInfo info;
        info.ntp_timestamp = NtpNow();
        info.rtp_timestamp = m_builder.TimestampAt(now, m_params.own_timestamp_unit);
        info.packet_count = m_builder.GetPacketCount();
        info.octet_count = m_builder.GetPayloadOctetCount();
        writer.BeginSenderReport(ssrc, info);
    } else {
        writer.BeginReceiverReport(ssrc);
    }
    // A block for each source heard since the previous report.
    const double since = m_scheduler.PreviousSent();
    m_sources.ForEachSource([&](RtpSource& source) {
        // Sources not yet validated, or from which no RTP was received, get no block.
        if (source.IsValidated() && source.GetReceivedCount() > 0 &&
            source.GetLastRtpTime() >= since) {
            writer.AddReportBlock(source.MakeReportBlock(now));
        }
    });
    // A compound packet opens with the report; the CNAME and any BYE follow it.
    writer.AddCname(ssrc, m_cname);
    if (with_bye) {
        writer.AddBye(ssrc, bye_reason);
    }
    // The scheduler is told of the report even when the send failed. m_sentRtcp records only a
    // success, and BYEDestroy reads it to decide on a BYE.
    if (m_transmitter.SendRtcp(writer.Data(), writer.Length()) == kRtpOk) {
        m_sentRtcp = true;
    }
    m_scheduler.OnSent(now, writer.Length(), members, senders, we_sent);
}

RtpReceiveCounters RtpSession::GetReceiveCounters() {
    QZAPI::CMutexLock data(m_dataLock);
    return m_sources.GetCounters();
}

uint32_t RtpSession::GetLocalSSRC() {
    QZAPI::CMutexLock send(m_sendLock);
    return m_builder.GetSSRC();
}

// The scheduler changes only in Start and RunReports, which hold both locks, so either lock is
// enough to read it: this one here, the data lock in ReadsRtcpAt.
double RtpSession::NextReportDue() {
    QZAPI::CMutexLock send(m_sendLock);
    return m_scheduler.NextDue();
}

// Takes no lock, so sends and reads go on during the wait. The sockets must therefore stay open
// until the waiting thread has stopped.
int RtpSession::WaitForIncomingData(double timeout_seconds, int wake_fd) {
    return m_transmitter.Wait(timeout_seconds, wake_fd);
}

}  // namespace qzrtp
