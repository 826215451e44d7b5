#pragma once
// Ending every call of the engine when it stops, so no peer is left holding
// a call the engine forgot: each live call is ended as a HangUp would end
// it (BYE, CANCEL, or a final answer to an offered call).

#include <cstdint>

namespace QZAPI {

class CQZServer;

// Ends every live call of the server with the idle cause (code, text), then
// waits until no call is still ending, at most wait_ms, while the server
// thread carries the requests and their answers. Answers the number of
// calls that were live. Call before the server stops.
int32_t ReleaseLiveCalls(CQZServer& server, int32_t code, const char* text, uint32_t wait_ms);

} // namespace QZAPI
