#pragma once

// Result codes of the RTP session layer: 0 is success, every failure is a
// negative code below -100, so they never meet the wrapper's own -1.

namespace qzrtp {

enum RtpError : int {
    kRtpOk = 0,
    kRtpErrNotCreated = -101,
    kRtpErrAlreadyCreated = -102,
    kRtpErrBadTimestampUnit = -103,
    kRtpErrSocket = -104,
    kRtpErrBind = -105,
    kRtpErrNoPortPair = -106,
    kRtpErrDestinationExists = -107,
    kRtpErrDestinationMissing = -108,
    kRtpErrSend = -109,
    kRtpErrPacketTooBig = -110,
    kRtpErrBadExtension = -111,
    kRtpErrBadPayloadType = -112,
    kRtpErrBadCsrcCount = -113,
    kRtpErrPoll = -114,
    kRtpErrNoData = -115,
};

// A short English text for a result code; "unknown error" for others.
const char* RtpErrorText(int code);

}  // namespace qzrtp
