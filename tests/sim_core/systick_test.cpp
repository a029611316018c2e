// SysTick as LL_Init1msTick and LL_mDelay use it: LOAD, VAL and CTRL, the counter's value over
// time, COUNTFLAG cleared by reading CTRL, the busy-wait hint, and the exception with TICKINT.
#include "corvane/sim/core/systick.hpp"

#include <gtest/gtest.h>

#include "test_chip.hpp"

namespace corvane::sim {
namespace {

class FixedClocks final : public CoreClock {
 public:
  std::uint32_t hz = 80'000'000;
  std::uint32_t hclk_hz() const override { return hz; }
};

constexpr SimTime kCycle = 12'500;  // 80 MHz
constexpr std::uint32_t kEnableOnCoreClock = SysTick::kCtrlEnable | SysTick::kCtrlClkSource;

class SysTickTest : public ::testing::Test {
 protected:
  // LL_InitTick(80 MHz, 1000): LOAD = 79999, VAL = 0, CTRL = 5.
  void start_1ms_tick(std::uint32_t ctrl = kEnableOnCoreClock) {
    systick_.write(SysTick::kLoad, 79'999, 4);
    systick_.write(SysTick::kVal, 0, 4);
    systick_.write(SysTick::kCtrl, ctrl, 4);
  }
  bool count_flag() { return (systick_.read(SysTick::kCtrl, 4) & SysTick::kCtrlCountFlag) != 0; }

  Scheduler scheduler_;
  FixedClocks clocks_;
  Diagnostics diagnostics_;
  Nvic nvic_{diagnostics_, testing::test_chip_interrupts()};
  SysTick systick_{scheduler_, clocks_, nvic_, diagnostics_};
};

TEST_F(SysTickTest, RegistersAfterReset) {
  EXPECT_EQ(systick_.read(SysTick::kCtrl, 4), 0u);
  EXPECT_EQ(systick_.read(SysTick::kLoad, 4), 0u);
  EXPECT_EQ(systick_.read(SysTick::kVal, 4), 0u);
}

TEST_F(SysTickTest, LoadKeepsTwentyFourBits) {
  systick_.write(SysTick::kLoad, 0xFFFFFFFF, 4);
  EXPECT_EQ(systick_.read(SysTick::kLoad, 4), 0x00FFFFFFu);
}

TEST_F(SysTickTest, CounterReloadsFromZeroAndCountsDown) {
  struct Case {
    std::uint64_t cycles;
    std::uint32_t value;
  };
  // From VAL = 0 the first tick reloads LOAD; it reaches 0 again after LOAD + 1 ticks.
  const Case cases[] = {{0, 0},      {1, 79'999},      {2, 79'998},      {79'999, 1},
                        {80'000, 0}, {80'001, 79'999}, {200'000, 40'000}};
  start_1ms_tick();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycles);
    scheduler_.set_now(c.cycles * kCycle);
    EXPECT_EQ(systick_.read(SysTick::kVal, 4), c.value);
  }
}

TEST_F(SysTickTest, CountFlagSetsAtEachWrapAndClearsOnRead) {
  start_1ms_tick();
  scheduler_.set_now(79'999 * kCycle);
  EXPECT_FALSE(count_flag()) << "not yet at zero";
  scheduler_.set_now(80'000 * kCycle);
  EXPECT_TRUE(count_flag()) << "counted from 1 to 0";
  EXPECT_FALSE(count_flag()) << "the read cleared it";
  scheduler_.set_now(5 * 80'000 * kCycle);
  EXPECT_TRUE(count_flag()) << "several wraps since the last read still read as one flag";
  EXPECT_FALSE(count_flag());
}

TEST_F(SysTickTest, WritingValClearsCounterAndCountFlag) {
  start_1ms_tick();
  scheduler_.set_now(100'000 * kCycle);  // one wrap at 80 000, value now 60 000
  systick_.write(SysTick::kVal, 1234, 4);
  EXPECT_EQ(systick_.read(SysTick::kVal, 4), 0u);
  EXPECT_FALSE(count_flag());
  scheduler_.set_now((100'000 + 80'000) * kCycle);
  EXPECT_TRUE(count_flag()) << "a full period after the VAL write";
}

TEST_F(SysTickTest, PollingCountFlagHintsTheNextWrap) {
  start_1ms_tick();
  scheduler_.set_now(30'000 * kCycle);
  scheduler_.clear_ready_hint();
  EXPECT_FALSE(count_flag());
  ASSERT_TRUE(scheduler_.ready_hint());
  EXPECT_EQ(*scheduler_.ready_hint(), 80'000 * kCycle);
}

TEST_F(SysTickTest, APollAfterTheCoreClockChangedHintsTheWrapAtTheNewRate) {
  start_1ms_tick();
  scheduler_.set_now(30'000 * kCycle);
  EXPECT_FALSE(count_flag());  // 50 000 ticks to go at 80 MHz: the wrap at 80 000 cycles
  clocks_.hz = 40'000'000;
  scheduler_.clear_ready_hint();
  EXPECT_FALSE(count_flag());
  ASSERT_TRUE(scheduler_.ready_hint());
  EXPECT_EQ(*scheduler_.ready_hint(), 30'000 * kCycle + 50'000 * 2 * kCycle)
      << "the same ticks, each twice as long";
}

TEST_F(SysTickTest, ExternalReferenceCountsAtAnEighthOfHclk) {
  start_1ms_tick(SysTick::kCtrlEnable);  // CLKSOURCE = 0
  scheduler_.set_now(80'000 * kCycle);
  EXPECT_EQ(systick_.read(SysTick::kVal, 4), 70'000u);
}

TEST_F(SysTickTest, StoppedCounterHoldsItsValue) {
  start_1ms_tick();
  scheduler_.set_now(30'000 * kCycle);
  systick_.write(SysTick::kCtrl, SysTick::kCtrlClkSource, 4);
  scheduler_.set_now(300'000 * kCycle);
  EXPECT_EQ(systick_.read(SysTick::kVal, 4), 50'000u);
  EXPECT_FALSE(count_flag());
}

TEST_F(SysTickTest, TickIntPendsTheExceptionAtEachWrapOnly) {
  start_1ms_tick(kEnableOnCoreClock | SysTick::kCtrlTickInt);
  scheduler_.advance_to(79'999 * kCycle);
  EXPECT_FALSE(nvic_.pending(exception::kSysTick));
  scheduler_.advance_to(80'000 * kCycle);
  EXPECT_TRUE(nvic_.pending(exception::kSysTick));
  nvic_.clear_pending(exception::kSysTick);
  scheduler_.advance_to(160'000 * kCycle);
  EXPECT_TRUE(nvic_.pending(exception::kSysTick)) << "and again one period later";
}

TEST_F(SysTickTest, WithoutTickIntNoExceptionIsPended) {
  start_1ms_tick();
  scheduler_.advance_to(10 * 80'000 * kCycle);
  EXPECT_FALSE(nvic_.pending(exception::kSysTick));
  EXPECT_FALSE(scheduler_.next_deadline().has_value());
}

TEST_F(SysTickTest, ResetBringsBackEveryRegisterAGuestChanged) {
  SysTick fresh{scheduler_, clocks_, nvic_, diagnostics_};
  start_1ms_tick();
  scheduler_.advance_to(scheduler_.now() + 3 * kMillisecond / 2);
  for (const RegisterInfo& row : systick_.registers()) systick_.write(row.offset, 0xFFFF'FFFF, 4);
  systick_.reset();
  for (const RegisterInfo& row : systick_.registers()) {
    EXPECT_EQ(systick_.read(row.offset, 4), fresh.read(row.offset, 4)) << row.name;
  }
}

}  // namespace
}  // namespace corvane::sim
