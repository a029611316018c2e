// air_load [IMAGE] [SECONDS]: 50 transmitters around the receiver, each sending a 32-byte packet
// every 100 ms on average (Poisson arrivals, auto-acknowledge, 250 kbit/s on the firmware's channel
// 60, spread over its six pipes and 1 to 50 m), and how many simulated seconds pass per wall-clock
// second:
//   air and chip alone:  the nRF24L01+ listening as the firmware sets it up, its RX FIFO emptied
//                        as packets arrive, no CPU: the cost of the air model itself;
//   with the firmware:   the real image on the board, printing every packet it receives (the
//                        console is busy most of the time: about 140 lines per second).
// Goal: at least 100x real time for the air and the chip.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"

namespace {

using namespace corvane::sim;
using namespace corvane::sim::radio;

constexpr unsigned kTransmitters = 50;
constexpr std::uint64_t kPipes[6] = {0xE7E7E7E7E7, 0xC2C2C2C2C2, 0xC2C2C2C2C3,
                                     0xC2C2C2C2C4, 0xC2C2C2C2C5, 0xC2C2C2C2C6};

void add_load(Air& air, SimTime seconds) {
  AirSettings settings;
  settings.seed = 2024;
  air.configure(settings);
  for (unsigned i = 0; i < kTransmitters; ++i) {
    TransmitterConfig config;
    config.name = "t" + std::to_string(i);
    config.start = 100 * kMillisecond;
    config.channel = 60;
    config.rate = DataRate::kbps250;
    config.address = kPipes[i % 6];
    config.pattern = PayloadPattern::counter;
    config.length = 32;
    config.arrival = Arrival::poisson;
    config.interval = 100 * kMillisecond;
    config.count = static_cast<unsigned>(seconds / config.interval) + 10;
    config.retransmit_delay_code = 1 + i % 4;  // each its own delay, 500 us to 1.25 ms
    config.distance_m = 1.0 + i;
    air.add_transmitter(config);
  }
}

void report(const char* name, const Air& air, double simulated, double wall) {
  unsigned sent = 0, attempts = 0, heard = 0, collided = 0, acknowledged = 0;
  for (const auto& t : air.transmitters()) {
    sent += t->stats().sent;
    attempts += t->stats().attempts;
    heard += t->stats().heard;
    collided += t->stats().collided;
    acknowledged += t->stats().acknowledged;
  }
  std::printf(
      "%-20s %6.2f s simulated in %7.3f s wall: %8.1fx real time; %u packets, %u attempts, %u heard, %u "
      "collided, %u acknowledged\n",
      name, simulated, wall, simulated / wall, sent, attempts, heard, collided, acknowledged);
}

void air_alone(double seconds) {
  Scheduler scheduler;
  Diagnostics diagnostics;
  Nrf24l01p chip(scheduler, diagnostics);
  Air air(scheduler, diagnostics);
  air.attach(chip);
  const auto write = [&](std::uint8_t number, std::uint8_t value) {
    chip.chip_select(true);
    chip.exchange(cmd::W_REGISTER | number);
    chip.exchange(value);
    chip.chip_select(false);
  };
  write(reg::RF_CH, 60);
  write(reg::RF_SETUP, 0x22);
  write(reg::EN_RXADDR, 0x3F);
  for (std::uint8_t pipe = 0; pipe < 6; ++pipe) write(reg::RX_PW_P0 + pipe, 32);
  write(reg::CONFIG, 0x0B);
  chip.set_ce(true);
  const auto end = static_cast<SimTime>(seconds * static_cast<double>(kSecond));
  add_load(air, end);
  chip.on_irq_change([&](bool level) {
    if (level) return;
    // The IRQ fell: empty the FIFO and clear RX_DR, as a quick firmware would.
    while (!chip.rx_fifo().empty()) {
      chip.chip_select(true);
      chip.exchange(cmd::R_RX_PAYLOAD);
      for (int i = 0; i < 32; ++i) chip.exchange(0xFF);
      chip.chip_select(false);
    }
    write(reg::STATUS, bits::STATUS_RX_DR);
  });
  const auto start = std::chrono::steady_clock::now();
  scheduler.advance_to(end);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report("air and chip alone", air, seconds, wall);
}

void with_firmware(const std::string& image, double seconds) {
  Board board{kCorvaneBoard};
  Machine& machine = board.machine();
  machine.load(image);
  BoardRadio& radio = board.fit_radio();
  const auto end = static_cast<SimTime>(seconds * static_cast<double>(kSecond));
  add_load(radio.air(), end);
  const auto start = std::chrono::steady_clock::now();
  const RunOutcome outcome = machine.run_for(end);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (outcome == RunOutcome::fault) {
    std::printf("with the firmware: %s\n", machine.fault_line().c_str());
    return;
  }
  report("with the firmware", radio.air(), to_seconds(machine.now()), wall);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string image = argc > 1 ? argv[1] : CORVANE_IMAGE;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
  air_alone(seconds);
  try {
    with_firmware(image, seconds);
  } catch (const ImageError& error) {
    std::fprintf(stderr, "air_load: %s\n", error.what());
    return 1;
  }
  return 0;
}
