// The core on the Corvane board, on the target images: exception entry and return with the chip's
// interrupts and console, the fault each faulty image ends with, as the one line the command line
// prints, and the polls that nothing can end.
#include <gtest/gtest.h>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"

#include "target_images.hpp"

namespace corvane::sim {
namespace {

TEST(MachineExceptions, TakesAndReturnsFromSysTickSvcPendSvAndAnInterruptAndWakesFromWfi) {
  const std::string path = testing::target_image("exceptions");
  ASSERT_TARGET_IMAGE_EXISTS(path);
  Board board{kCorvaneBoard};
  Machine& machine = board.machine();
  machine.load(path);
  const auto outcome =
      machine.run_until([&] { return board.console().ends_with("\r\n"); }, 100 * kMillisecond);
  ASSERT_EQ(outcome, RunOutcome::stopped) << machine.fault_line();
  // The image checks IPSR in each handler, its FP register and the entry counts, and says so.
  EXPECT_EQ(board.console(), "exceptions ok\r\n");
  EXPECT_EQ(machine.exception_entries(exception::kSysTick), 5u) << "3 busy-waiting, 2 woken from WFI";
  EXPECT_EQ(machine.exception_entries(exception::kSvCall), 1u);
  EXPECT_EQ(machine.exception_entries(exception::kPendSv), 1u);
  EXPECT_EQ(machine.exception_entries(exception::kFirstIrq + 6), 1u);
  EXPECT_EQ(machine.nvic().current(), 0u) << "back in thread mode";
  EXPECT_GE(machine.now(), 5 * kMillisecond) << "five SysTick periods of 1 ms";
}

// A target image whose SysTick wraps every millisecond, from a few microseconds in: ten wraps in
// the 10.5 ms each test runs.
class MachineSleep : public ::testing::Test {
 protected:
  void run_ten_ticks(const char* image) {
    const std::string path = testing::target_image(image);
    ASSERT_TARGET_IMAGE_EXISTS(path);
    machine_.load(path);
    ASSERT_EQ(machine_.run_for(10 * kMillisecond + 500 * kMicrosecond), RunOutcome::elapsed)
        << machine_.fault_line();
    EXPECT_EQ(machine_.exception_entries(exception::kSysTick), 10u);
  }

  Board board_{kCorvaneBoard};
  Machine& machine_ = board_.machine();
};

TEST_F(MachineSleep, WfeSleepsUntilSysTickWakesItAndSevLetsOneFallThrough) {
  ASSERT_NO_FATAL_FAILURE(run_ten_ticks("wfe_idle"));
  const auto after_sev = machine_.image().symbol_address("ticks_after_sev");
  ASSERT_TRUE(after_sev.has_value());
  EXPECT_EQ(machine_.read_word(*after_sev), 0u) << "the wfe after sev slept until a tick";
  // At 4 MHz a wfe that did not sleep would run the loop 40 000 times in 10 ms; asleep, each tick
  // runs the handler and the loop a few instructions long.
  EXPECT_LT(machine_.instructions(), 1'000u) << "wfe did not sleep";
}

TEST_F(MachineSleep, AYieldLoopThatChangesNothingIdlesToEachTick) {
  ASSERT_NO_FATAL_FAILURE(run_ten_ticks("yield_wait"));
  // Executed, the loop would take 10 000 turns in 10 ms; idled, a few per tick.
  EXPECT_LT(machine_.instructions(), 1'000u) << "the yield loop was executed instead of idled";
  EXPECT_FALSE(machine_.stuck_poll().has_value());
}

TEST(MachineFaults, EachFaultyImageStopsWithOneLine) {
  for (const auto& c : testing::kFaultCases) {
    SCOPED_TRACE(c.image);
    const std::string path = testing::target_image(c.image);
    ASSERT_TARGET_IMAGE_EXISTS(path);
    Board board{kCorvaneBoard};
    Machine& machine = board.machine();
    machine.load(path);
    EXPECT_EQ(machine.run_for(kSecond), RunOutcome::fault);
    EXPECT_EQ(machine.fault_line().rfind(c.line_start, 0), 0u) << machine.fault_line();
    EXPECT_EQ(machine.fault_line().find('\n'), std::string::npos);
  }
}

TEST(MachineFaults, AnInterruptStormSaysWhatBringsTheHandlerBack) {
  struct Case {
    const char* image;
    const char* why;
  };
  const Case cases[] = {
      {"exti_storm", "returning each time with the EXTI pending bit still set"},
      {"self_pending_storm",
       "returning each time with its pending bit set again while it ran (NVIC ISPR or STIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const std::string path = testing::target_image(c.image);
    ASSERT_TARGET_IMAGE_EXISTS(path);
    Board board{kCorvaneBoard};
    board.machine().load(path);
    ASSERT_EQ(board.machine().run_for(kSecond), RunOutcome::fault);
    EXPECT_NE(board.machine().fault_line().find(c.why), std::string::npos) << board.machine().fault_line();
    // Thread mode never ran again: the storm ended the run within milliseconds, not at its end.
    EXPECT_LT(board.machine().now(), 100 * kMillisecond);
  }
}

TEST(MachineStuckPolls, APollNothingCanEndIsReportedOnceAndIdlesToTheEndOfTheRun) {
  struct Case {
    const char* image;
    const char* subject;
    const char* flag;
    const char* function;
    const char* why;
  };
  const Case cases[] = {
      {"spi_rx_threshold", "SPI1.SR", "RXNE", "spi_exchange", "CR2 FRXTH is clear"},
      {"spi_unclocked", "SPI1.SR", "TXE", "spi_send", "bus clock is off"},
      {"usart_no_baud_rate", "USART2.ISR", "TXE", "main", "BRR 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const std::string path = testing::target_image(c.image);
    ASSERT_TARGET_IMAGE_EXISTS(path);
    Board board{kCorvaneBoard};
    Machine& machine = board.machine();
    machine.load(path);
    EXPECT_EQ(machine.run_for(5 * kSecond), RunOutcome::elapsed) << machine.fault_line();
    EXPECT_EQ(machine.now(), 5 * kSecond);
    const auto& stuck = machine.stuck_poll();
    ASSERT_TRUE(stuck.has_value()) << "the poll was not recognised as stuck";
    EXPECT_EQ(stuck->subject, c.subject);
    EXPECT_EQ(stuck->flag, c.flag);
    EXPECT_NE(machine.image().symbol_at(stuck->pc).find(c.function), std::string_view::npos)
        << "the PC lies in the polling function, not in " << machine.image().symbol_at(stuck->pc);
    EXPECT_LT(stuck->since, kMillisecond) << "the poll starts right after the bring-up";
    EXPECT_NE(stuck->line.find(std::string(c.subject) + ": " + c.flag + " polled since "), std::string::npos)
        << stuck->line;
    EXPECT_NE(stuck->line.find(c.why), std::string::npos) << stuck->line;
    EXPECT_NE(stuck->line.find(c.function), std::string::npos) << stuck->line;
    // At 4 MHz, 5 s of polling would be 20 million instructions; idling skips them.
    EXPECT_LT(machine.instructions(), 10'000u) << "the poll loop was executed instead of skipped";
  }
}

TEST(MachineStuckPolls, WaitsThatAnEventEndsAreNotStuck) {
  // SysTick wakes the wfe loop; the exceptions image polls its console (busy-wait hints) and ends
  // in `b .` with nothing scheduled, which idles but polls nothing.
  for (const char* image : {"wfe_idle", "exceptions"}) {
    SCOPED_TRACE(image);
    const std::string path = testing::target_image(image);
    ASSERT_TARGET_IMAGE_EXISTS(path);
    Board board{kCorvaneBoard};
    Machine& machine = board.machine();
    machine.load(path);
    EXPECT_EQ(machine.run_for(kSecond), RunOutcome::elapsed) << machine.fault_line();
    EXPECT_FALSE(machine.stuck_poll().has_value()) << machine.stuck_poll()->line;
  }
}

}  // namespace
}  // namespace corvane::sim
