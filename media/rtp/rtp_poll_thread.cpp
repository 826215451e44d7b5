/*
 * Runs a loop that waits for packets, a due report or a wake-up, and then polls the session.
 * Finish raises the stop flag before it writes to the eventfd, so the woken loop sees the request.
 */
#include "media/rtp/rtp_poll_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "media/rtp/rtp_session.h"
#include "media/rtp/rtp_time.h"

namespace qzrtp {

namespace {
// Upper bound of one wait, so a lost wake-up costs at most this long.
constexpr double kMaxWaitSeconds = 0.5;
}

RtpPollThread::RtpPollThread(RtpSession& session)
    : m_session(session), m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

RtpPollThread::~RtpPollThread() {
    RequestStop();
    // Joined before the close, so the loop never waits on a closed descriptor.
    Join();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

bool RtpPollThread::Begin() { return Start(true); }

void RtpPollThread::Finish(double max_wait_seconds) {
    RequestStop();
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    Stop(static_cast<int32_t>(std::max(0.0, max_wait_seconds) * 1000.0));
}

bool RtpPollThread::DoUnblockedLoop() {
    // A report 3 s away gives a wait of 0.5, an overdue one 0.
    const double wait =
        std::clamp(m_session.NextReportDue() - MonotonicSeconds(), 0.0, kMaxWaitSeconds);
    m_session.WaitForIncomingData(wait, m_wakeFd);
    if (IsStopRequested()) {
        return false;
    }
    m_session.Poll();
    return true;
}

}  // namespace qzrtp
