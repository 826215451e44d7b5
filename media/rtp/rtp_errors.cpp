/*
 * Turns result codes into fixed English text with a single switch and no state. The strings are
 * literals, so the pointers stay valid and must not be freed.
 */
#include "media/rtp/rtp_errors.h"

namespace qzrtp {

// Takes an int, not the enum, so that codes from elsewhere can be passed; -1, for one, gives
// "unknown error". A new code needs its own case here.
const char* RtpErrorText(int code) {
    switch (code) {
    case kRtpOk: return "no error";
    case kRtpErrNotCreated: return "session not created";
    case kRtpErrAlreadyCreated: return "session already created";
    case kRtpErrBadTimestampUnit: return "timestamp unit must be positive";
    case kRtpErrSocket: return "cannot create socket";
    case kRtpErrBind: return "cannot bind port";
    case kRtpErrNoPortPair: return "no free RTP/RTCP port pair";
    case kRtpErrDestinationExists: return "destination already present";
    case kRtpErrDestinationMissing: return "destination not present";
    case kRtpErrSend: return "send failed";
    case kRtpErrPacketTooBig: return "packet too big";
    case kRtpErrBadExtension: return "header extension too long";
    case kRtpErrBadPayloadType: return "payload type out of range";
    case kRtpErrBadCsrcCount: return "too many CSRCs";
    case kRtpErrPoll: return "poll failed";
    case kRtpErrNoData: return "null data with a non-zero length";
    default: return "unknown error";
    }
}

}  // namespace qzrtp
