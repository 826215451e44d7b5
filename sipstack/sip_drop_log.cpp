/*
 * Counts each drop twice, in a lasting total and in a count that the next report empties. Reports
 * are made only from within Count or Report calls, so the last drops of a burst wait for a later
 * call.
 */
#include "sipstack/sip_drop_log.h"

#include "base/log.h"
#include "platform/tick.h"

namespace QZSIPAPI {

void sip_drop_log::Count(Reason reason) {
    m_total[reason].fetch_add(1, std::memory_order_relaxed);
    m_unreported[reason].fetch_add(1, std::memory_order_relaxed);
    Report();
}

void sip_drop_log::Report() {
    const uint32_t now = qzplat::tick_now();
    uint32_t last = m_lastReportTick.load();
    if (qzplat::tick_elapsed(now, last) < kReportIntervalMs) return;
    // One thread wins the interval; the others leave the counts to it.
    if (!m_lastReportTick.compare_exchange_strong(last, now)) return;
    uint64_t counts[kReasonCount];
    uint64_t any = 0;
    for (int i = 0; i < kReasonCount; ++i) {
        // Reading and zeroing are one atomic step, so a drop counted meanwhile falls into this
        // report or the next, never both or neither.
        counts[i] = m_unreported[i].exchange(0);
        any += counts[i];
    }
    // The interval is used up even when there was nothing to report.
    if (any == 0) return;
    QZAPI::WriteLog(QZAPI::QZ_LOG_WARNING,
                    "SIP datagrams dropped: %llu too large, %llu unreadable, %llu over the receive "
                    "queue",
                    static_cast<unsigned long long>(counts[kTooLarge]),
                    static_cast<unsigned long long>(counts[kUnreadable]),
                    static_cast<unsigned long long>(counts[kQueueFull]));
}

}  // namespace QZSIPAPI
