#pragma once
// A fixed set of typical SIP messages, as user agents send them: the call
// flow INVITE with SDP, 180, 200 with SDP, ACK, BYE, and a registration
// REGISTER with credentials after a 401. Used by the parser tests, the
// round-trip tests and the parser benchmark.

#include <string>
#include <vector>

namespace qztest {

struct SipSample {
    const char* name;
    std::string text;
};

const std::vector<SipSample>& TypicalSipMessages();

// Message texts are written with "\n"; the wire has CR LF.
std::string Crlf(const std::string& text);

}  // namespace qztest
