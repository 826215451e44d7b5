#pragma once
// The SIP group's URI and address helpers: the message model's helpers
// under the group's names. SplitSipUri, too, finds the address after the
// first '<', so a display name can never pass for the user or host.

#include <cstdint>
#include <string_view>

namespace QZSIPAPI {

bool IsAllDigits(const char* text);
// 0 only for a null text; kind 2 for a host, 1 for a user part, decided by
// syntax alone (no look-up).
int ClassifySipHost(const char* text, int* kind);
// User, host and port views of `text` (empty when absent); 0 only for null
// arguments.
int SplitSipUri(std::string_view text, std::string_view* user, std::string_view* host,
                std::string_view* port);
// IPv4 address in network order of a dotted quad or a host name; 0 when
// none. A name is looked up, so call it only for a destination.
uint32_t ResolveHostIPv4(const char* text);

}  // namespace QZSIPAPI
