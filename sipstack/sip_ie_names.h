#pragma once
// Element names for logging, and the dump of a whole message.

#include <cstdint>

#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

// The enumerator name of an element the dump knows, else
// "Unknown SIP IE value".
const char* SipIeName(uint32_t element);

// Every value of elements 1 to 816 (indexes 0 to 9 while present) at level
// 4, between two lines of '='; nothing for a message without values. The
// password elements are shown as "****".
void DumpSipMsg(const sip_msg* message);

}  // namespace QZSIPAPI
