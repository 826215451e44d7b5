/*
 * Keeps one process-wide pointer to the report receiver, stored and loaded atomically; null means
 * none.
 */
#include "sip/CQZSIPProxyReports.h"

#include <atomic>

namespace QZSIPAPI {

namespace {
std::atomic<CQZSIPProxyReports*> g_reports{nullptr};
} // namespace

void SetSIPProxyReports(CQZSIPProxyReports* reports) { g_reports.store(reports); }

CQZSIPProxyReports* GetSIPProxyReports() { return g_reports.load(); }

} // namespace QZSIPAPI
