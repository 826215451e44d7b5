#pragma once
// The SIP call state of a SIP call control: which SIP message is due next.
// It runs beside the generic call state (QZ_CALL_*) and is changed only
// under the channel mutex. Values 5 to 8 and 18 are never used.
#include <cstdint>

namespace QZSIPAPI {

enum : int32_t {
    QZ_SIPCC_NONE = 0,
    QZ_SIPCC_TRYING_SENT = 1,
    QZ_SIPCC_RINGING_SENT = 2,
    QZ_SIPCC_OK_SENT = 3,
    QZ_SIPCC_FINAL_SENT = 4,
    QZ_SIPCC_INVITE_SENT = 9,
    QZ_SIPCC_BYE_SENT = 10,
    QZ_SIPCC_CANCEL_SENT = 11,
    QZ_SIPCC_RECEIVED_TRYING = 12,
    QZ_SIPCC_RECEIVED_RINGING = 13,
    QZ_SIPCC_RECEIVED_SESSION_PROGRESS = 14,
    QZ_SIPCC_CANCELLED = 15,
    QZ_SIPCC_RELEASED = 16,
    QZ_SIPCC_CONNECTED = 17,
    QZ_SIPCC_REINVITE_RECEIVED = 19,
    QZ_SIPCC_HOLD_SENT = 20,
    QZ_SIPCC_HOLD_RECEIVED = 21,
    QZ_SIPCC_HELD = 22,
    QZ_SIPCC_REMOTE_HELD = 23,
    QZ_SIPCC_UNHOLD_SENT = 24,
    QZ_SIPCC_UNHOLD_RECEIVED = 25,
    QZ_SIPCC_REFER_SENT = 26,
    QZ_SIPCC_REFER_RECEIVED = 27,
    QZ_SIPCC_NOTIFY_SENT = 28,
    QZ_SIPCC_NOTIFY_OK = 29,
    QZ_SIPCC_FINAL_NOTIFY_SENT = 30,
};

// The direction we answer with, or that an offer asks of us: -1 our next
// SDP is an offer, 0 sendrecv, 1 sendonly, 2 recvonly.
enum : int32_t {
    QZ_SDP_DIRECTION_OFFER = -1,
    QZ_SDP_SENDRECV = 0,
    QZ_SDP_SENDONLY = 1,
    QZ_SDP_RECVONLY = 2,
    // Neither side sends ("a=inactive", RFC 3264 5.1).
    QZ_SDP_INACTIVE = 3,
};

// Credentials pending for the next request.
enum : int32_t { QZ_AUTH_NONE = 0, QZ_AUTH_WWW = 1, QZ_AUTH_PROXY = 2 };

// The name of a SIP call state for log lines ("QZ_SIPCC_CONNECTED"), or
// "QZ_SIPCC_UNKNOWN".
const char* SIPCallStateName(int32_t state);

} // namespace QZSIPAPI
