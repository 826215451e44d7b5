#pragma once
// Received messages the grammar cannot use: what is wrong with one, and the
// 400 that answers a malformed request whose response can be routed
// (RFC 3261 8.2.2, 18.3, 21.4.1). Pure: builds messages, sends nothing.

#include <string_view>

#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

// Why a parsed request or response cannot be used: the parser's fault, a
// header every message needs missing (Via, From, To, Call-ID, CSeq; RFC
// 3261 8.1.1) or a CSeq method that is not the request's. Empty when it
// is usable. The text is a reason phrase for the 400.
std::string_view ReceivedMessageFault(const sip_msg& message);

// The 400 for a malformed request, with the fault as reason phrase: the
// request's Vias, From, To (with a tag of ours when it has none), Call-ID
// and CSeq. False when no answer is allowed or possible: an ACK (never
// answered, RFC 3261 17.2.1), a response, or a request without a Via.
bool BuildBadRequestAnswer(const sip_msg& request, std::string_view fault, sip_msg& answer);

}  // namespace QZSIPAPI
