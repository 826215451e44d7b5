/*
 * Checks 32-bit millisecond tick arithmetic on both sides of the wrap; the clock offset is shared
 * state, so tests that set it put it back to zero.
 */
#include "platform/tick.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(Tick, ElapsedAndOrderSurviveTheWrap) {
  const uint32_t before_wrap = 0xFFFFFFF0u;
  const uint32_t after_wrap = 0x00000010u;
  // Unsigned subtraction wraps: 0x10 - 0xFFFFFFF0 = 0x20.
  EXPECT_EQ(qzplat::tick_elapsed(after_wrap, before_wrap), 0x20u);
  EXPECT_TRUE(qzplat::tick_before(before_wrap, after_wrap));
  EXPECT_FALSE(qzplat::tick_before(after_wrap, before_wrap));
}

TEST(Tick, OffsetShiftsTheClock) {
  const uint32_t plain = qzplat::tick_now();
  qzplat::tick_set_offset(0xFFFFFFFFu - plain);  // the next ms wraps
  const uint32_t shifted = qzplat::tick_now();
  qzplat::tick_set_offset(0);
  // The shifted clock starts at 0xFFFFFFFF, so about 1000 ms have elapsed from this base, even if
  // it has wrapped since.
  EXPECT_LT(qzplat::tick_elapsed(shifted, 0xFFFFFFFFu - 1000u), 2000u);
}

TEST(Tick, TimePointOfADueTickIsWhenTheTickTurns) {
  // Across the wrap too: the due tick lies 30 ms ahead, after tick 0.
  for (const uint32_t offset : {0u, 0xFFFFFFFFu - 10u}) {
    qzplat::tick_set_offset(0);
    qzplat::tick_set_offset(offset);
    const uint32_t due = qzplat::tick_now() + 30u;
    std::this_thread::sleep_until(qzplat::tick_time_point(due));
    const uint32_t now = qzplat::tick_now();
    EXPECT_FALSE(qzplat::tick_before(now, due)) << offset;
    EXPECT_LT(qzplat::tick_elapsed(now, due), 20u) << offset;
  }
  qzplat::tick_set_offset(0);
}

}  // namespace
