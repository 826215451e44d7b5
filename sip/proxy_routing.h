#pragma once
// The pure pieces of the call proxy: the host's routing answer and the
// checks a request passes before it is relayed (RFC 3261 section 16.3).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QZSIPAPI {

class sip_msg;

// The host's "|" routing answer.
struct RoutingInstruction {
    std::string from;
    std::string to;
    std::string user;
    std::string password;
    bool newSession = false; // kept; it changes no step of the routing
    int32_t nonceCount = 0;
    std::string requestUri;
    std::string destIp;
    int32_t destPort = 0;
};

RoutingInstruction ParseRoutingInstruction(std::string_view text);

// What the host's answer asks for.
enum class RoutingAnswerKind { kChannel, kUnauthorized, kInstruction, kAddress, kRegistration };
RoutingAnswerKind ClassifyRoutingAnswer(std::string_view answer);

struct ProxyRefusal {
    int code;
    const char* reason;
};

// Max-Forwards of the request; 70 when it has none (RFC 3261 16.6 step 3).
int32_t ReadMaxForwards(const sip_msg& request);

// A refusal for a request the proxy must not relay: 400 without
// Request-URI, To or From; 483 with Max-Forwards 0 (RFC 3261 16.3 step 3);
// 482 when one of its Vias is ours with the branch we would give it now,
// that is, the request came back to us unchanged (16.3 step 4). `ownSentBy` are the sent-by
// values this proxy writes.
std::optional<ProxyRefusal> CheckProxyRequest(const sip_msg& request,
                                              const std::vector<std::string>& ownSentBy);

// The branch prefix of the Vias this proxy pushes (RFC 3261 magic cookie).
inline constexpr std::string_view kProxyBranchPrefix = "z9hG4bK-qzpx-";

// Our Via branch for a relayed request: a hash of the fields a loop keeps
// unchanged (Request-URI, From tag, Call-ID, CSeq number; RFC 3261 16.6
// step 8), so the request coming back with our Via and the same branch is
// a loop, and one with another Request-URI a spiral.
std::string ProxyBranchFor(const sip_msg& request);

} // namespace QZSIPAPI
