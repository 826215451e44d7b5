#pragma once
// The pieces of a REGISTER's Contact the registrar works with: the first
// contact of a list, its "expires" parameter and the expiry numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace QZSIPAPI {

// The first contact of a comma-separated list (commas inside quotes or
// angle brackets do not separate), trimmed.
std::string FirstContact(std::string_view contacts);

// The value of the contact's "expires" parameter (name in any case), when
// it has one: after the ">" of a name-addr, else anywhere after the URI.
std::optional<std::string> ContactExpiresParam(std::string_view contact);

// The contact without its "expires" parameter and the ";" before it.
std::string CutExpiresParam(std::string_view contact);

// Seconds of an expiry text of digits (RFC 3261 section 20.19), capped at
// INT32_MAX; -2 for an empty text or one that is not all digits.
int32_t ExpiresNumber(std::string_view text);

// True when both contacts name the same address (user, host and port).
bool SameContactAddress(std::string_view a, std::string_view b);

} // namespace QZSIPAPI
