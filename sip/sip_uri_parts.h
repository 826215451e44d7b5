#pragma once
// A SIP address text split into owned user, host and port texts, and the
// port a missing or unusable port text stands for.
#include <cstdint>
#include <string>
#include <string_view>

namespace QZSIPAPI {

struct SipUriParts {
    std::string user;
    std::string host;
    std::string port;
};

// Empty parts when the text holds no address.
SipUriParts SplitSipAddress(std::string_view text);

// The port of a text of digits; 5060 when it is empty, 0, not a number or
// beyond 65535.
uint16_t SipPortOr5060(std::string_view port);

} // namespace QZSIPAPI
