#pragma once
// The target a 3xx answer or a REFER sends a call to, as the call will dial
// it.
#include <string>
#include <string_view>

namespace QZSIPAPI {

// The URI of a Contact or Refer-To value without its URI headers (they would
// add header fields to our request), when it is a sip or sips URI free of
// blanks, control characters, quotes, angle brackets and "|"; empty
// otherwise. `headers` gets the text after "?" (empty when none).
std::string CheckedSipUriOf(const std::string& nameAddr, std::string* headers = nullptr);

// "<sip:...>" from a Contact text: a checked URI (above), without parameters
// of the header. A URI with a user but no host keeps the host and port of
// the callee text. Empty when the Contact is no such URI.
std::string RedirectTargetOf(const std::string& contact, const std::string& callee);

} // namespace QZSIPAPI
