#pragma once
// The causes the engine itself gives a call that ends (the CODE and DESC of
// the "Idle" line) where no peer answered with one: a peer's final answer,
// or a HangUp's own CODE and DESC, are passed on as they are.
#include <cstdint>
#include <span>

namespace QZAPI {

struct QZIdleCause {
    int32_t code;
    const char* text;
    const char* when;
};

inline constexpr QZIdleCause kIdleHangUpDefault{3, "", "a HangUp without CODE ended the call"};
inline constexpr QZIdleCause kIdleNoAnswer{408, "Request Timeout",
                                           "the peer answered nothing in time"};
inline constexpr QZIdleCause kIdleUnreachable{503, "Service Unavailable",
                                              "the peer's address could not be reached"};
inline constexpr QZIdleCause kIdleNoMedia{500, "Local failure: the call's media could not start",
                                          "the call was answered but its RTP could not start"};
inline constexpr QZIdleCause kIdleNoCodec{488, "Not Acceptable Here",
                                          "the peer's answer offered no codec we can use"};
inline constexpr QZIdleCause kIdleShutdown{462, "Tarvex SIP SDK Application Shutting Down",
                                           "the engine stopped while the call was up"};

inline constexpr QZIdleCause kEngineIdleCauses[] = {
    kIdleHangUpDefault, kIdleNoAnswer, kIdleUnreachable, kIdleNoMedia, kIdleNoCodec, kIdleShutdown,
};

inline std::span<const QZIdleCause> EngineIdleCauses() { return kEngineIdleCauses; }

} // namespace QZAPI
