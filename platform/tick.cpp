#include "platform/tick.h"

#include <atomic>
#include <ctime>

namespace qzplat {
namespace {
std::atomic<uint32_t> g_tick_offset{0};
}

uint32_t tick_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms) + g_tick_offset.load(std::memory_order_relaxed);
}

void tick_set_offset(uint32_t offset_ms) { g_tick_offset.store(offset_ms, std::memory_order_relaxed); }

}  // namespace qzplat
