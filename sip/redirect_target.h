#pragma once
// The target a 3xx answer sends a call to, as the call will dial it.
#include <string>

namespace QZSIPAPI {

// "<sip:...>" from a Contact text: a sip or sips URI with a host, without
// its URI headers (they would add header fields to our request) and
// without parameters of the header. A URI with a user but no host keeps
// the host and port of the callee text. Empty when the Contact is no such
// URI or holds blanks, control characters, quotes or "|".
std::string RedirectTargetOf(const std::string& contact, const std::string& callee);

} // namespace QZSIPAPI
