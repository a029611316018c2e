// The firmware image running on the simulated board with the nRF24L01+ on SPI1 and transmitters on
// the air: what the console shows, what the chip holds, and how the pins move.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "air_transmitter.hpp"
#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"
#include "console_texts.hpp"

namespace corvane::sim::radio {
namespace {

using test_support::kIdle;
using test_support::kOnLine;
using test_support::report_line;
constexpr unsigned kExti0Exception = 16 + 6;  // EXTI0_IRQn = 6

// A transmitter to pipe `pipe` at the chip's reset address, which the firmware keeps.
TransmitterConfig transmitter_to(unsigned pipe, SimTime start) {
  return test_support::firmware_air_transmitter("pipe" + std::to_string(pipe),
                                                test_support::reset_pipe_address(pipe), start);
}

class Receiver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(CORVANE_IMAGE))
        << "build the firmware preset first: " << CORVANE_IMAGE;
    machine.load(CORVANE_IMAGE);
    radio = &board.fit_radio();
  }

  // Runs until the console shows `text` (after what it showed before), at most `limit` longer.
  void run_until_shown(const std::string& text, SimTime limit = 2 * kSecond) {
    const std::size_t from = board.console().size();
    const RunOutcome outcome =
        machine.run_until([&] { return board.console().find(text, from) != std::string::npos; }, limit);
    ASSERT_NE(outcome, RunOutcome::fault) << machine.fault_line();
    ASSERT_NE(board.console().find(text, from), std::string::npos)
        << "the console never showed \"" << text << "\"; it shows:\n"
        << board.console();
  }

  // Runs through start-up until the listen loop has printed its first idle line and sleeps.
  void start_listening() { run_until_shown(kIdle); }

  std::vector<std::string> console_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(board.console());
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
  }

  std::ostringstream log;
  Board board{kCorvaneBoard, &log};
  Machine& machine = board.machine();
  BoardRadio* radio = nullptr;
};

TEST_F(Receiver, ReportsTheChipOnLineBeforeAnythingElse) {
  start_listening();
  EXPECT_EQ(board.console().rfind(kOnLine, 0), 0u) << board.console();
  EXPECT_EQ(board.console(), std::string(kOnLine) + kIdle);
  EXPECT_EQ(machine.diagnostics().count(ReportKind::misuse), 0u) << log.str();
}

TEST_F(Receiver, LeavesTheChipListeningWithTheReceiverSettings) {
  start_listening();
  const Nrf24l01p& chip = radio->chip();
  struct Case {
    std::uint8_t reg;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {reg::CONFIG, 0x0B},   {reg::EN_AA, 0x3F},      {reg::EN_RXADDR, 0x3F},
      {reg::SETUP_AW, 0x03}, {reg::SETUP_RETR, 0x1A}, {reg::RF_CH, 0x3C},
      {reg::RF_SETUP, 0x22}, {reg::STATUS, 0x0E},     {reg::FIFO_STATUS, 0x11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Nrf24l01p::register_name(c.reg)));
    EXPECT_EQ(chip.register_value(c.reg), c.expected);
  }
  for (unsigned pipe = 0; pipe < 6; ++pipe)
    EXPECT_EQ(chip.register_value(reg::RX_PW_P0 + pipe), 0x20) << "RX_PW_P" << pipe << ": 32-byte payloads";
  for (unsigned pipe = 0; pipe < 6; ++pipe)
    EXPECT_EQ(chip.address_of_pipe(pipe), test_support::reset_pipe_address(pipe)) << pipe;
  EXPECT_EQ(chip.tx_address(), 0x343246526Eu) << "the echo test pattern \"nRF24\", first byte lowest";
  EXPECT_TRUE(chip.ce());
  EXPECT_EQ(chip.mode(), Nrf24l01p::Mode::rx);
}

TEST_F(Receiver, RaisesCeOnlyAfterPowerUpAndReceiveModeAndTwoMillisecondsLater) {
  struct Rise {
    SimTime at;
    std::uint8_t config;
    std::optional<SimTime> powered_up_at;
  };
  std::vector<Rise> rises;
  board.port(kCorvaneBoard.radio_ce).add_listener([&](unsigned pin, bool level) {
    if (pin == kCorvaneBoard.radio_ce.number && level) {
      rises.push_back(
          {machine.now(), radio->chip().register_value(reg::CONFIG), radio->chip().powered_up_at()});
    }
  });
  start_listening();
  ASSERT_EQ(rises.size(), 1u) << "CE rises once and stays high";
  EXPECT_EQ(rises[0].config & (bits::CONFIG_PWR_UP | bits::CONFIG_PRIM_RX),
            bits::CONFIG_PWR_UP | bits::CONFIG_PRIM_RX)
      << "CONFIG was 0x" << std::hex << unsigned{rises[0].config} << " when CE rose";
  ASSERT_TRUE(rises[0].powered_up_at.has_value());
  EXPECT_GE(rises[0].at - *rises[0].powered_up_at, 2 * kMillisecond);
}

TEST_F(Receiver, PrintsEachPipesPayloadAsOneExactLine) {
  for (unsigned pipe = 0; pipe < 6; ++pipe) {
    SCOPED_TRACE(pipe);
    Board local_board{kCorvaneBoard, &log};
    Machine& local = local_board.machine();
    local.load(CORVANE_IMAGE);
    BoardRadio& local_radio = local_board.fit_radio();
    TransmitterConfig config = transmitter_to(pipe, 100 * kMillisecond);
    config.pattern = PayloadPattern::fixed;
    for (unsigned i = 0; i < 32; ++i) config.payload.push_back(static_cast<std::uint8_t>(pipe * 0x20 + i));
    const Transmitter& transmitter = local_radio.air().add_transmitter(config);

    const std::string line = report_line(pipe, config.payload);
    ASSERT_EQ(line.size(), 115u);
    local.run_until([&] { return local_board.console().find(line + kIdle) != std::string::npos; }, kSecond);
    EXPECT_EQ(local_board.console(), std::string(kOnLine) + kIdle + line + kIdle);
    EXPECT_EQ(transmitter.stats().acknowledged, 1u);
  }
}

TEST_F(Receiver, EmptiesQueuedPayloadsInFifoOrderWithoutIdleLinesBetween) {
  start_listening();
  const SimTime now = machine.now();
  const unsigned order[] = {4, 1, 3};
  std::vector<std::string> expected;
  for (unsigned k = 0; k < 3; ++k) {
    TransmitterConfig config = transmitter_to(order[k], now + (50 + 20 * k) * kMillisecond);
    radio->air().add_transmitter(config);
    std::vector<std::uint8_t> payload(32);
    for (unsigned i = 0; i < 32; ++i) payload[i] = static_cast<std::uint8_t>(i);
    expected.push_back(report_line(order[k], payload));
  }
  run_until_shown(expected[2] + kIdle);
  const std::string tail = expected[0] + expected[1] + expected[2] + kIdle;
  EXPECT_EQ(board.console(), std::string(kOnLine) + kIdle + tail);
}

TEST_F(Receiver, BurstBeyondTheFifoLosesPacketsOnlyAtTheTransmitter) {
  start_listening();
  // Twelve packets 2 ms apart: the FIFO fills during the 500 ms idle wait, and the packets the
  // loop cannot take in time are lost at the transmitter after three retransmissions.
  TransmitterConfig config = transmitter_to(2, machine.now() + 400 * kMillisecond);
  config.count = 12;
  config.interval = 2 * kMillisecond;
  config.retransmit_count = 3;
  const Transmitter& burst = radio->air().add_transmitter(config);
  machine.run_for(kSecond);
  ASSERT_FALSE(machine.fault()) << machine.fault_line();

  ASSERT_EQ(burst.pending(), 0u);
  EXPECT_GT(burst.stats().lost, 0u);
  EXPECT_EQ(burst.stats().acknowledged + burst.stats().lost, 12u);

  const std::regex pipe_2_report(report_line(2, 32, "[0-9A-F]{64}"));
  unsigned reports = 0;
  for (const std::string& line : console_lines()) {
    EXPECT_TRUE(line == kOnLine || line == kIdle || std::regex_match(line, pipe_2_report))
        << "malformed console line: " << line;
    if (line.rfind("Message", 0) == 0) ++reports;
  }
  EXPECT_EQ(reports, burst.stats().acknowledged) << "every acknowledged packet is reported, no other";
  EXPECT_EQ(machine.diagnostics().count(ReportKind::misuse), 0u) << log.str();
}

TEST_F(Receiver, IrqFallEntersTheExti0HandlerAndRisesOnceTheLoopClearsTheFlags) {
  struct Edge {
    SimTime at;
    bool level;
    std::uint64_t handler_entries;
  };
  std::vector<Edge> edges;
  board.port(kCorvaneBoard.radio_irq).add_listener([&](unsigned pin, bool level) {
    if (pin == kCorvaneBoard.radio_irq.number) {
      edges.push_back({machine.now(), level, machine.exception_entries(kExti0Exception)});
    }
  });
  SimTime report_starts = 0;
  board.console_usart().on_tx_frame([&](SimTime start, SimTime, std::uint8_t byte) {
    if (byte == 'M' && report_starts == 0) report_starts = start;
  });
  start_listening();
  ASSERT_TRUE(edges.empty()) << "the IRQ line stays high through start-up";

  radio->air().add_transmitter(transmitter_to(0, machine.now() + 100 * kMillisecond));
  run_until_shown("<\r\n");
  machine.run_for(10 * kMillisecond);  // let the handler of any pending edge run

  ASSERT_EQ(edges.size(), 2u);
  EXPECT_FALSE(edges[0].level);
  EXPECT_TRUE(edges[1].level);
  EXPECT_EQ(machine.exception_entries(kExti0Exception), 1u) << "one falling edge, one EXTI0_IRQHandler entry";
  EXPECT_EQ(edges[1].handler_entries, 1u) << "the handler ran before the loop cleared the flags";
  EXPECT_LT(edges[1].at, report_starts) << "the flags are cleared before the line is printed";
}

TEST_F(Receiver, NeverReportsTransmittersOnAnotherChannelOrAddress) {
  struct Case {
    const char* name;
    void (*change)(TransmitterConfig&);
  };
  const Case cases[] = {
      {"channel 10", [](TransmitterConfig& c) { c.channel = 10; }},
      {"channel 61", [](TransmitterConfig& c) { c.channel = 61; }},
      {"address of no pipe", [](TransmitterConfig& c) { c.address = 0xC2C2C2C2C7; }},
      {"pipe 0 address with 4 bytes",
       [](TransmitterConfig& c) {
         c.address = 0xE7E7E7E7;
         c.address_bytes = 4;
       }},
      {"2 Mbit/s", [](TransmitterConfig& c) { c.rate = DataRate::mbps2; }},
      {"2-byte CRC", [](TransmitterConfig& c) { c.crc_bytes = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board local_board{kCorvaneBoard, &log};
    Machine& local = local_board.machine();
    local.load(CORVANE_IMAGE);
    BoardRadio& local_radio = local_board.fit_radio();
    TransmitterConfig config = transmitter_to(0, 100 * kMillisecond);
    config.count = 3;
    config.interval = 300 * kMillisecond;
    c.change(config);
    const Transmitter& stranger = local_radio.air().add_transmitter(config);
    local.run_for(1200 * kMillisecond);
    EXPECT_EQ(local_board.console().find("Message"), std::string::npos) << local_board.console();
    EXPECT_EQ(stranger.stats().lost, 3u);
    EXPECT_TRUE(local_radio.chip().rx_fifo().empty());
  }
}

TEST_F(Receiver, DemoScenarioShowsEveryPipeTheBurstAndTheStrangerInThreeSeconds) {
  radio->add_transmitters(load_scenario(CORVANE_DEMO_SCENARIO));
  ASSERT_EQ(machine.run_for(3 * kSecond), RunOutcome::elapsed) << machine.fault_line();
  for (unsigned pipe = 0; pipe < 6; ++pipe) {
    EXPECT_NE(board.console().find("data pipe #" + std::to_string(pipe) + " de 32 octets"), std::string::npos)
        << "pipe " << pipe << " never reported:\n"
        << board.console();
  }
  for (const auto& transmitter : radio->air().transmitters()) {
    const TransmitterConfig& config = transmitter->config();
    SCOPED_TRACE(config.name);
    EXPECT_EQ(transmitter->pending(), 0u) << "every packet of the demo is done within 3 s";
    if (config.name == "burst") {
      EXPECT_GT(transmitter->stats().lost, 0u) << "the burst overflows the FIFO";
      EXPECT_GT(transmitter->stats().retransmissions, 0u);
    } else if (config.name == "elsewhere") {
      EXPECT_EQ(transmitter->stats().lost, transmitter->stats().sent) << "another channel is never heard";
    } else if (config.name.starts_with("twin-")) {
      EXPECT_EQ(transmitter->stats().lost, transmitter->stats().sent)
          << "the same delay: every retry collides";
      EXPECT_EQ(transmitter->stats().collided, transmitter->stats().attempts);
    } else if (config.name == "far") {
      EXPECT_GT(transmitter->stats().noise, 0u) << "past the range of the sensitivity";
      EXPECT_GT(transmitter->stats().delivered, 0u) << "some packets get through";
      EXPECT_GT(transmitter->stats().duplicates, 0u) << "copies of packets already stored";
      EXPECT_EQ(transmitter->stats().acknowledged, 0u) << "-12 dBm acknowledgements never reach 550 m";
    } else if (config.auto_ack) {
      EXPECT_EQ(transmitter->stats().acknowledged, transmitter->stats().sent);
    }
  }
  EXPECT_EQ(machine.diagnostics().count(ReportKind::misuse), 0u) << log.str();
}

}  // namespace
}  // namespace corvane::sim::radio
