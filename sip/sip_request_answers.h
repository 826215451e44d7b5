#pragma once
// What the request handlers answer when a call's SIP state leaves a
// request no road of its own, so that every request inside a dialog gets
// a final response (a request left unanswered would time out in the
// stack and drop the call minutes later). Pure decisions, plus the one
// builder the group lacks: a response with a Retry-After header.
#include <cstdint>

namespace QZSIPAPI {

class CQZSIPGroup;
class sip_msg;

struct RequestAnswer {
    int32_t code = 0;          // 0: nothing is sent
    const char* reason = "";
    int32_t retryAfter = 0;    // seconds, 0 without the header
};

// A re-INVITE in a SIP state where the call does not take it
// (RFC 3261 section 14.2): 491 while an INVITE of ours is pending, 500
// with Retry-After while one of the peer's is not yet acknowledged or a
// transfer exchange runs, 481 once the dialog is ending.
RequestAnswer ReInviteRefusal(int32_t sipState);

// 481 "Call/Transaction Does Not Exist" (RFC 3261 section 12.2.2).
RequestAnswer NoDialogAnswer();

// Sends the answer to the request in its connection; 1 when sent, 0 when
// not (also for code 0).
int SendRequestAnswer(CQZSIPGroup* group, sip_msg* request, uint32_t connectionId,
                      const RequestAnswer& answer);

} // namespace QZSIPAPI
