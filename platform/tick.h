#pragma once
#include <chrono>
#include <cstdint>

namespace qzplat {

// 32-bit millisecond tick from the monotonic clock. It wraps after about
// 49.7 days; compare ticks only with tick_elapsed / tick_before.
uint32_t tick_now();

// Shifts every later tick_now() by the given amount, so tests can run the
// engine across the 32-bit wrap.
void tick_set_offset(uint32_t offset_ms);

// The moment of the steady clock at which tick_now() turns to `tick`, so a
// wait for a due tick ends when it is due instead of up to a millisecond
// later. A tick in the past gives a moment in the past.
std::chrono::steady_clock::time_point tick_time_point(uint32_t tick);

// Milliseconds from `since` to `now`, correct across the wrap.
inline uint32_t tick_elapsed(uint32_t now, uint32_t since) { return now - since; }

// True when `a` lies before `b` (signed difference of the two ticks).
inline bool tick_before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace qzplat
