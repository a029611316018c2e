// The sensor node image (examples/sensor_node) on the simulated board: alone, nobody acknowledges
// and every reading is lost after MAX_RT (without a chip, none is answered at all); with a second
// chip on the same air listening on its pipe, every reading is acknowledged and stored there.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "air_spy.hpp"
#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"
#include "corvane/sim/radio/nrf24l01p.hpp"
#include "sim_run.hpp"

namespace corvane::sim::radio {
namespace {

constexpr const char* kOnLine = "Sensor node on-line, sending to C2C2C2C2C3 every 100 ms\r\n";

class SensorNodeRun : public test_support::SimRun {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(CORVANE_SENSOR_NODE_IMAGE))
        << "build the firmware preset first: " << CORVANE_SENSOR_NODE_IMAGE;
  }
};

TEST_F(SensorNodeRun, AloneItReportsEachReadingLostAfterMaxRtAndWithoutAChipThatNoneIsAnswered) {
  struct Case {
    const char* name;
    const char* options;
    std::string first_line;
    std::string reading_line;  // after "Reading N"
  };
  const Case cases[] = {
      // 130 us settling, then 16 packets of 1284 us, each followed by the 1 ms retransmit delay.
      {"nobody answers", "--for 250ms", kOnLine, ": lost after MAX_RT, 15 retries\r\n"},
      {"no chip on SPI1", "--miso high --for 250ms",
       "Sensor node: the transceiver is not responding; sending anyway to C2C2C2C2C3 every 100 ms\r\n",
       ": no answer from the transceiver\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::ProgramRun run = run_image(CORVANE_SENSOR_NODE_IMAGE, c.options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.rfind(c.first_line, 0), 0u) << run.out;
    std::size_t from = 0;
    for (const char* reading : {"Reading 1", "Reading 2"}) {
      const std::string line = reading + c.reading_line;
      const std::size_t at = run.out.find(line, from);
      ASSERT_NE(at, std::string::npos) << "missing \"" << line << "\" in\n" << run.out;
      from = at;
    }
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  }
}

// The node's board in the test, with a second chip on its air that the test drives over SPI.
class SensorNodeWithReceiver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(CORVANE_SENSOR_NODE_IMAGE))
        << "build the firmware preset first: " << CORVANE_SENSOR_NODE_IMAGE;
    board.load(CORVANE_SENSOR_NODE_IMAGE);
    radio = &board.fit_radio();
    radio->chip().place(10.0);
    radio->air().attach(receiver);
    radio->air().attach(spy);
    // The receiving firmware's set-up: channel 60, 250 kbit/s, pipe 2 (C2C2C2C2C3) of 32 bytes
    // with auto-acknowledge, and after the 1.5 ms start-up, CE high.
    write(reg::RF_CH, 60);
    write(reg::RF_SETUP, 0x22);
    write(reg::EN_RXADDR, 0x04);
    write(reg::RX_PW_P2, 32);
    write(reg::CONFIG, bits::CONFIG_EN_CRC | bits::CONFIG_PWR_UP | bits::CONFIG_PRIM_RX);
  }

  // The receiver listens (CE high) from `at` on.
  void listen_from(SimTime at) {
    board.machine().scheduler().at(at, [this] { receiver.set_ce(true); });
  }

  void write(std::uint8_t number, std::uint8_t value) {
    receiver.chip_select(true);
    receiver.exchange(cmd::W_REGISTER | number);
    receiver.exchange(value);
    receiver.chip_select(false);
  }

  // Runs until the console shows `text`; returns the simulated time then.
  SimTime run_until_shown(const std::string& text) {
    const RunOutcome outcome =
        board.machine().run_until([&] { return board.console().find(text) != std::string::npos; }, kSecond);
    EXPECT_NE(outcome, RunOutcome::fault) << board.machine().fault_line();
    EXPECT_NE(board.console().find(text), std::string::npos) << board.console();
    return board.machine().scheduler().now();
  }

  std::ostringstream log;
  Board board{kCorvaneBoard, &log};
  BoardRadio* radio = nullptr;
  Nrf24l01p receiver{board.machine().scheduler(), board.machine().diagnostics()};
  test_support::AirSpy spy{board.machine().scheduler()};
};

TEST_F(SensorNodeWithReceiver, EveryReadingIsAcknowledgedAHundredMillisecondsApart) {
  listen_from(2 * kMillisecond);
  const SimTime first = run_until_shown("Reading 1: acknowledged, 0 retries\r\n");
  const SimTime second = run_until_shown("Reading 2: acknowledged, 0 retries\r\n");
  EXPECT_GE(second - first, 99 * kMillisecond);
  EXPECT_LE(second - first, 101 * kMillisecond);
  EXPECT_EQ(board.console().rfind(kOnLine, 0), 0u) << board.console();

  ASSERT_EQ(receiver.rx_fifo().size(), 2u);
  for (std::uint8_t reading = 1; reading <= 2; ++reading) {
    const Nrf24l01p::FifoEntry& entry = receiver.rx_fifo()[reading - 1u];
    EXPECT_EQ(entry.pipe, 2u);
    std::vector<std::uint8_t> expected(32, 0);
    expected[3] = expected[7] = reading;  // the reading number, then the stand-in reading
    EXPECT_EQ(entry.payload, expected);
  }
  EXPECT_EQ(board.machine().diagnostics().count(ReportKind::misuse), 0u) << log.str();
}

// The receiver starts listening while the first reading is being retransmitted: the node counts
// the attempts the air carried before the one acknowledged.
TEST_F(SensorNodeWithReceiver, RetriesPrintedAreTheRetransmissionsBeforeTheAcknowledgement) {
  listen_from(12 * kMillisecond);
  run_until_shown(" retries\r\n");
  ASSERT_GE(spy.seen.size(), 2u) << "the first attempt went before the receiver listened";
  const std::string expected =
      "Reading 1: acknowledged, " + std::to_string(spy.seen.size() - 1) + " retries\r\n";
  EXPECT_NE(board.console().find(expected), std::string::npos) << board.console();
  EXPECT_EQ(receiver.rx_fifo().size(), 1u);
  EXPECT_EQ(board.machine().diagnostics().count(ReportKind::misuse), 0u) << log.str();
}

}  // namespace
}  // namespace corvane::sim::radio
