/*
 * Turns CLOCK_MONOTONIC into a wrapping 32-bit millisecond tick, and a tick back into a
 * steady_clock moment, with one shared offset applied in both directions.
 */
#include "platform/tick.h"

#include <atomic>
#include <ctime>

namespace qzplat {
namespace {
std::atomic<uint32_t> g_tick_offset{0};

uint64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
}  // namespace

uint32_t tick_now() {
  return static_cast<uint32_t>(monotonic_ms()) + g_tick_offset.load(std::memory_order_relaxed);
}

std::chrono::steady_clock::time_point tick_time_point(uint32_t tick) {
  // steady_clock counts CLOCK_MONOTONIC on Linux; one reading gives both.
  const uint64_t ms = monotonic_ms();
  const uint32_t now = static_cast<uint32_t>(ms) + g_tick_offset.load(std::memory_order_relaxed);
  // The signed difference carries across the wrap: with now 0xFFFFFFF0 and tick 0x10 it is 0x20,
  // so the moment lies 32 ms ahead.
  const int64_t ahead = static_cast<int32_t>(tick - now);
  return std::chrono::steady_clock::time_point(
      std::chrono::milliseconds(static_cast<int64_t>(ms) + ahead));
}

void tick_set_offset(uint32_t offset_ms) { g_tick_offset.store(offset_ms, std::memory_order_relaxed); }

}  // namespace qzplat
