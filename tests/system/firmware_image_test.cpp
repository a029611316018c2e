// The firmware image `corvane.elf` (built by the firmware preset) run on the simulated board.
// The chip on the SPI bus is either absent (MISO held high or low) or the nRF24L01+ model with
// nothing on the air, so its RX FIFO stays empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"
#include "corvane/sim/radio/nrf24l01p.hpp"
#include "console_texts.hpp"

namespace corvane::sim {
namespace {

using test_support::kIdle;
using test_support::kNotResponding;
using test_support::kOnLine;
using test_support::report_line;

namespace cmd = radio::cmd;
namespace reg = radio::reg;

// One chip-select period on the wire: the frames between CSN falling and rising.
struct Transaction {
  SimTime start = 0;
  SimTime end = 0;
  std::vector<std::uint8_t> mosi;
};

class FirmwareImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(CORVANE_IMAGE))
        << CORVANE_IMAGE << " is missing: build the firmware preset first (cmake --build --preset firmware)";
    machine_.load(CORVANE_IMAGE);
    board_.port(kCorvaneBoard.spi_csn).add_listener([this](unsigned pin, bool level) {
      if (pin == kCorvaneBoard.spi_csn.number && !level)
        transactions_.push_back({machine_.now(), machine_.now(), {}});
    });
    board_.mcu().spi1().on_frame([this](SimTime start, SimTime end, std::uint8_t mosi, std::uint8_t) {
      if (first_frame_sysclk_ == 0) first_frame_sysclk_ = board_.mcu().clocks().sysclk_hz();
      frame_times_.emplace_back(start, end);
      if (transactions_.empty()) return;
      if (transactions_.back().mosi.empty()) transactions_.back().start = start;
      transactions_.back().mosi.push_back(mosi);
      transactions_.back().end = end;
    });
    board_.console_usart().on_tx_frame(
        [this](SimTime start, SimTime end, std::uint8_t) { tx_frames_.emplace_back(start, end); });
  }

  void attach(SpiDevice& device) { board_.fit_spi_device(&device); }

  // Runs until the console holds `count` copies of `text` after the bring-up line.
  void run_until_lines(const std::string& text, std::size_t count, SimTime limit) {
    const auto seen = [&] {
      std::size_t found = 0;
      for (auto at = board_.console().find(text); at != std::string::npos;
           at = board_.console().find(text, at + 1)) {
        ++found;
      }
      return found >= count;
    };
    const RunOutcome outcome = machine_.run_until(seen, limit);
    ASSERT_EQ(outcome, RunOutcome::stopped) << "console so far: " << board_.console() << "\n"
                                            << machine_.fault_line();
  }

  // The first transaction after `from` whose first two bytes are `command` (and `data`, if given).
  const Transaction* find(std::size_t from, std::uint8_t command,
                          std::optional<std::uint8_t> data_mask = {}) const {
    for (std::size_t i = from; i < transactions_.size(); ++i) {
      const auto& t = transactions_[i];
      if (t.mosi.empty() || t.mosi[0] != command) continue;
      if (data_mask && (t.mosi.size() < 2 || (t.mosi[1] & *data_mask) == 0)) continue;
      return &t;
    }
    return nullptr;
  }
  std::size_t index_of(const Transaction* t) const {
    return static_cast<std::size_t>(t - transactions_.data());
  }

  Board board_{kCorvaneBoard};
  Machine& machine_ = board_.machine();
  std::vector<Transaction> transactions_;
  std::vector<std::pair<SimTime, SimTime>> frame_times_;
  std::vector<std::pair<SimTime, SimTime>> tx_frames_;
  std::uint32_t first_frame_sysclk_ = 0;
};

TEST_F(FirmwareImage, AbsentChipWithMisoHighReportsPipe255Lines) {
  AbsentSpiDevice absent(true);
  attach(absent);
  const std::string report = report_line(255, 0, "");
  run_until_lines(report, 3, 2 * kSecond);
  EXPECT_EQ(board_.console().rfind(std::string(kNotResponding) + report + report + report, 0), 0u)
      << board_.console();
}

TEST_F(FirmwareImage, AbsentChipWithMisoLowReportsPipe0EmptyLines) {
  AbsentSpiDevice absent(false);
  attach(absent);
  const std::string report = report_line(0, 0, "");
  run_until_lines(report, 3, 2 * kSecond);
  EXPECT_EQ(board_.console().rfind(std::string(kNotResponding) + report + report + report, 0), 0u)
      << board_.console();
}

TEST_F(FirmwareImage, ClockAndLineSpeedsAsTheFirmwareSetsThem) {
  AbsentSpiDevice absent(true);
  attach(absent);
  run_until_lines(kNotResponding, 1, kSecond);
  Stm32l476Peripherals& board = board_.mcu();
  EXPECT_EQ(first_frame_sysclk_, 80'000'000u) << "SYSCLK when the first SPI frame went out";
  EXPECT_EQ(board.clocks().hclk_hz(), 80'000'000u);

  EXPECT_EQ(board.usart2().read(Usart::kBrr, 4), 694u) << "80 MHz / 115200, rounded";
  EXPECT_NEAR(board.usart2().effective_baud(), 115'274.0, 1.0);
  ASSERT_FALSE(tx_frames_.empty());
  const SimTime frame = tx_frames_.front().second - tx_frames_.front().first;  // 10 bits, 8N1
  EXPECT_NEAR(10.0 / to_seconds(frame), 115'274.0, 1.0);

  const std::uint32_t cr1 = board.spi1().read(Spi::kCr1, 4);
  EXPECT_EQ(cr1 & 0x3u, 0u) << "mode 0: CPOL = 0, CPHA = 0";
  EXPECT_NE(cr1 & 0x4u, 0u) << "master";
  EXPECT_EQ((cr1 >> 3) & 0x7u, 3u) << "BR = PCLK2 / 16";
  EXPECT_EQ(cr1 & 0x80u, 0u) << "most significant bit first";
  EXPECT_EQ(board.spi1().sck_hz(), 5'000'000u);
  ASSERT_FALSE(frame_times_.empty());
  EXPECT_EQ(frame_times_.front().second - frame_times_.front().first, 8 * 200 * kNanosecond)
      << "eight bits at 5 MHz";
}

// Delay_ms(n) returns at the (n + 1)-th SysTick wrap after entry: more than n ms, at most n + 1 ms.
// Seen from the wire, the gap also holds the few instructions around the wait.
constexpr SimTime kCodeAroundWait = 20 * kMicrosecond;

TEST_F(FirmwareImage, BringUpWaitsSeenOnTheWire) {
  board_.fit_radio();
  run_until_lines(kIdle, 1, kSecond);
  ASSERT_EQ(board_.console().rfind(kOnLine, 0), 0u) << board_.console();

  struct Case {
    const char* wait;
    const Transaction* before;
    SimTime at_least;
  };
  // 1 ms after powering down, before the check writes the test pattern to TX_ADDR.
  const Transaction* check = find(0, cmd::W_REGISTER | reg::TX_ADDR);
  ASSERT_NE(check, nullptr);
  ASSERT_GT(index_of(check), 0u);
  // 2 ms after powering up (the first CONFIG write with PWR_UP), before RX mode.
  const Transaction* power_up = find(0, cmd::W_REGISTER | reg::CONFIG, radio::bits::CONFIG_PWR_UP);
  ASSERT_NE(power_up, nullptr);
  ASSERT_LT(index_of(power_up) + 1, transactions_.size());
  const Case cases[] = {
      {"Delay_ms(1) before the check", &transactions_[index_of(check) - 1], 1 * kMillisecond},
      {"Delay_ms(2) after power-up", power_up, 2 * kMillisecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    const Transaction& after = *(c.before + 1);
    const SimTime gap = after.start - c.before->end;
    EXPECT_GT(gap, c.at_least);
    EXPECT_LE(gap, c.at_least + kMillisecond + kCodeAroundWait);
  }
}

TEST_F(FirmwareImage, IdleLinesAreSeparatedByTheIdleWait) {
  board_.fit_radio();
  run_until_lines(kIdle, 4, 5 * kSecond);
  std::vector<SimTime> polls;
  for (const Transaction& t : transactions_) {
    if (t.mosi.size() == 2 && t.mosi[0] == (cmd::R_REGISTER | reg::FIFO_STATUS)) polls.push_back(t.start);
  }
  ASSERT_GE(polls.size(), 4u);
  const SimTime idle_line = 18 * 10 * kSecond / 115'274;  // printing "Wait for message \n"
  for (std::size_t i = 1; i < polls.size(); ++i) {
    SCOPED_TRACE(i);
    const SimTime gap = polls[i] - polls[i - 1];
    EXPECT_GT(gap, 500 * kMillisecond + idle_line) << "the idle wait is at least 500 ms";
    EXPECT_LE(gap, 901 * kMillisecond + 2 * idle_line + kCodeAroundWait);
  }
  const std::string& console = board_.console();
  EXPECT_EQ(console.substr(std::string(kOnLine).size(), 4 * 18), std::string(kIdle) + kIdle + kIdle + kIdle);
}

TEST_F(FirmwareImage, Exti0HandlerRunsOncePerFallingEdgeOnPb0) {
  AbsentSpiDevice absent(true);
  attach(absent);
  run_until_lines(kNotResponding, 1, kSecond);
  const unsigned exti0 = exception::kFirstIrq + 6;
  GpioPort& port_b = board_.port(kCorvaneBoard.radio_irq);
  EXPECT_TRUE(port_b.pin_level(kCorvaneBoard.radio_irq.number)) << "the pull-up holds the idle line high";

  struct Step {
    const char* name;
    bool level;
    std::uint64_t entries_after;
  };
  const Step steps[] = {
      {"falling edge", false, 1}, {"rising edge", true, 1}, {"falling edge", false, 2},
      {"held low", false, 2},     {"rising edge", true, 2}, {"falling edge", false, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    port_b.set_input_level(kCorvaneBoard.radio_irq.number, step.level);
    ASSERT_NE(machine_.run_for(kMillisecond), RunOutcome::fault) << machine_.fault_line();
    EXPECT_EQ(machine_.exception_entries(exti0), step.entries_after);
    EXPECT_EQ(board_.mcu().exti().read(Exti::kPr1, 4) & 1u, 0u) << "the handler cleared PR1 bit 0";
    EXPECT_EQ(machine_.nvic().current(), 0u) << "and returned";
  }
  EXPECT_EQ(machine_.exception_entries(exception::kSysTick), 0u) << "SysTick runs without its interrupt";
}

// A console-bound run keeps only a bounded tail of the console, the newest bytes, while the live
// tap and the byte count see everything.
TEST_F(FirmwareImage, ConsoleMemoryIsBoundedOnALongRun) {
  AbsentSpiDevice absent(true);
  attach(absent);
  constexpr std::size_t kCapacity = 100;
  board_.set_console_capacity(kCapacity);
  std::string tapped;
  board_.on_console([&](std::uint8_t byte, SimTime) { tapped.push_back(static_cast<char>(byte)); });
  ASSERT_EQ(machine_.run_for(kSecond), RunOutcome::elapsed) << machine_.fault_line();
  ASSERT_GT(tapped.size(), 2 * (2 * kCapacity + 4096)) << "the run printed less than expected";
  EXPECT_EQ(board_.console_bytes(), tapped.size());
  const std::string& kept = board_.console();
  EXPECT_GE(kept.size(), kCapacity);
  EXPECT_LE(kept.size(), 2 * kCapacity + 4096);
  EXPECT_EQ(tapped.substr(tapped.size() - kept.size()), kept) << "the newest bytes are kept";
}

}  // namespace
}  // namespace corvane::sim
