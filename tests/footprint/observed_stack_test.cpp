// The deepest stack the image really reaches on the simulated board, held against the worst case the
// firmware build's stack report proves statically (corvane.footprint, written after every link).
// Before the run the whole stack region, from `_end` up to `_estack`, is painted with a pattern; after
// it the lowest word that no longer holds the pattern marks the deepest stack the run used, exception
// frames included.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kPaint = 0xC0DEF00D;
constexpr unsigned kExti0Exception = 16 + 6;

// A figure of the firmware build's footprint summary (key=value lines).
std::optional<unsigned> footprint_figure(const std::string& key) {
  std::ifstream in(CORVANE_FIRMWARE_DIR "/corvane.footprint");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) == 0) {
      const std::string value = line.substr(key.size() + 1);
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
      return static_cast<unsigned>(std::stoul(value));
    }
  }
  return std::nullopt;
}

struct StackRun {
  const char* name;
  // What sits on SPI1 and on the air: the chip with the demo scenario's transmitters, or no chip.
  std::function<void(Board&, std::unique_ptr<SpiDevice>&)> board;
  bool interrupts_expected;
};

const StackRun kRuns[] = {
    {"demo scenario: every pipe heard, EXTI0 taken on each payload",
     [](Board& board, std::unique_ptr<SpiDevice>&) {
       board.fit_radio().add_transmitters(radio::load_scenario(CORVANE_DEMO_SCENARIO));
     },
     true},
    {"no transceiver, MISO high: the not-responding line and the oversized-width path",
     [](Board& board, std::unique_ptr<SpiDevice>& absent) {
       absent = std::make_unique<AbsentSpiDevice>(true);
       board.fit_spi_device(absent.get());
     },
     false},
};

void PrintTo(const StackRun& run, std::ostream* os) { *os << run.name; }

class ObservedStack : public ::testing::TestWithParam<StackRun> {};

TEST_P(ObservedStack, StaysWithinTheStaticWorstCase) {
  ASSERT_TRUE(std::filesystem::exists(CORVANE_IMAGE)) << "build the firmware preset first: " << CORVANE_IMAGE;
  const std::optional<unsigned> static_worst = footprint_figure("stack_worst_bytes");
  ASSERT_TRUE(static_worst.has_value()) << CORVANE_FIRMWARE_DIR
      "/corvane.footprint holds no bounded stack_worst_bytes: the firmware build "
      "writes it with the stack report";

  std::unique_ptr<SpiDevice> absent;  // declared first: it outlives the board
  Board board{kCorvaneBoard};
  Machine& machine = board.machine();
  machine.load(CORVANE_IMAGE);
  GetParam().board(board, absent);

  const std::optional<std::uint32_t> top = machine.image().symbol_address("_estack");
  const std::optional<std::uint32_t> bottom = machine.image().heap_start();
  ASSERT_TRUE(top && bottom) << "the image defines no _estack or _end";
  for (std::uint32_t address = *bottom; address < *top; address += 4) {
    ASSERT_TRUE(machine.write_word(address, kPaint)) << "cannot paint " << address;
  }

  const RunOutcome outcome = machine.run_for(3 * kSecond);
  ASSERT_NE(outcome, RunOutcome::fault) << machine.fault_line();

  std::uint32_t deepest = *top;
  for (std::uint32_t address = *bottom; address < *top; address += 4) {
    if (machine.read_word(address) != kPaint) {
      deepest = address;
      break;
    }
  }
  const unsigned observed = *top - deepest;
  RecordProperty("observed_stack_bytes", static_cast<int>(observed));
  RecordProperty("static_worst_bytes", static_cast<int>(*static_worst));
  std::printf("[ stack    ] %s: observed %u B, static worst case %u B\n", GetParam().name, observed,
              *static_worst);

  EXPECT_GT(observed, 0U) << "the run used no stack at all: the paint or the scan is wrong";
  if (GetParam().interrupts_expected) {
    EXPECT_GT(machine.exception_entries(kExti0Exception), 0U) << "the run never took the EXTI0 interrupt";
  }
  EXPECT_LE(observed, *static_worst) << "the image used more stack than the stack report proves it can: "
                                        "a call, an indirect call or a frame is missing from the analysis";
}

TEST(StackPaint, WritesReachOnlySramAndReadBack) {
  ASSERT_TRUE(std::filesystem::exists(CORVANE_IMAGE)) << "build the firmware preset first: " << CORVANE_IMAGE;
  Board board{kCorvaneBoard};
  Machine& machine = board.machine();
  machine.load(CORVANE_IMAGE);
  struct Case {
    std::uint32_t address;
    bool written;
  };
  const Case cases[] = {{0x20000000, true},  {0x20017FFC, true},  {0x10007FFC, true},  // SRAM1 and SRAM2
                        {0x20017FFE, false}, {0x20018000, false},                      // past SRAM1's end
                        {0x08000000, false}, {0x40013000, false}};                     // flash, SPI1
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const bool memory = c.address < 0x40000000;  // peripheral reads have side effects: not read here
    const std::uint32_t before = memory ? machine.read_word(c.address) : 0;
    EXPECT_EQ(machine.write_word(c.address, kPaint), c.written);
    if (memory) {
      EXPECT_EQ(machine.read_word(c.address), c.written ? kPaint : before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ObservedStack, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<StackRun>& info) {
                           return info.index == 0 ? std::string("DemoScenario")
                                                  : std::string("NoTransceiver");
                         });

}  // namespace
}  // namespace corvane::sim
