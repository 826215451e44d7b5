#pragma once

#include <cstddef>

#include "media/rtp/rtp_header.h"

namespace qzrtp {

// Settings of one RTP session.
struct RtpSessionParams {
    // Seconds per timestamp tick: 1/8000 for 8 kHz audio.
    double own_timestamp_unit = 1.0 / 8000.0;
    // A thread of the session's own receives, runs the per-packet hook and
    // sends the reports; without it, Poll does that work.
    bool use_poll_thread = true;
    // Packets carrying our own SSRC are taken as any other's (loopback tests).
    bool accept_own_packets = false;
    size_t max_packet_bytes = kMaxDatagramBytes;

    void SetOwnTimestampUnit(double unit) { own_timestamp_unit = unit; }
    void SetUsePollThread(bool on) { use_poll_thread = on; }
    void SetAcceptOwnPackets(bool on) { accept_own_packets = on; }
};

}  // namespace qzrtp
