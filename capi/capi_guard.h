#pragma once
// What every function of the C interface shares: no exception crosses it,
// and a text it answers lives in a buffer of the calling thread.
#include <string>
#include <utility>

namespace QZAPI {

// The body's result, or fallback when it throws.
template <typename Result, typename Body> Result Guarded(Result fallback, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return fallback;
    }
}

// Keeps text in the caller's per-thread slot and answers it as a C text,
// valid until the thread fills the same slot again.
inline const char* KeepText(std::string& slot, std::string text) {
    slot = std::move(text);
    return slot.c_str();
}

} // namespace QZAPI
