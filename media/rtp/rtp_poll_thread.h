#pragma once

#include "base/CBaseThread.h"

namespace qzrtp {

class RtpSession;

// The session's own receive thread: waits on the session's sockets (or until
// the next report is due) and polls the session, so the per-packet hook runs
// here. Owned by its RtpSession, which stops it before closing the sockets.
class RtpPollThread : public QZAPI::CBaseThread {
public:
    explicit RtpPollThread(RtpSession& session);
    ~RtpPollThread() override;

    // Starts the thread; false when it cannot run.
    bool Begin();
    // Asks the loop to end, wakes its wait and waits up to max_wait seconds.
    void Finish(double max_wait_seconds);

    bool DoUnblockedLoop() override;

private:
    RtpSession& m_session;
    int m_wakeFd = -1;
};

}  // namespace qzrtp
