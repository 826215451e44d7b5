#pragma once
// The qop list of a digest challenge (RFC 2617 3.2.1).
#include <string_view>

namespace QZSIPAPI {

// True when the comma-separated list offers the token "auth" (in any case,
// quotes and blanks around it ignored); "auth-int" alone does not.
bool QopOffersAuth(std::string_view list);

} // namespace QZSIPAPI
