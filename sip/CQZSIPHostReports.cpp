/*
 * Keeps one process-wide receiver pointer, atomic so threads can read it while another replaces
 * it.
 */
#include "sip/CQZSIPHostReports.h"

#include <atomic>

namespace QZSIPAPI {

namespace {
std::atomic<CQZSIPHostReports*> g_reports{nullptr};
} // namespace

void SetSIPHostReports(CQZSIPHostReports* reports) { g_reports.store(reports); }

CQZSIPHostReports* GetSIPHostReports() { return g_reports.load(); }

} // namespace QZSIPAPI
