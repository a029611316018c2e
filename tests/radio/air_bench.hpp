// A chip listening like the firmware (channel 60, 250 kbit/s, 1-byte CRC, six pipes of 32 bytes
// with auto-acknowledge) on its own air, for tests that put many transmitters on it.
#pragma once

#include <cstdint>
#include <ostream>

#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/radio/nrf24l01p.hpp"
#include "corvane/sim/radio/transmitter.hpp"
#include "corvane/sim/scheduler.hpp"

namespace corvane::sim::radio::testing {

struct AirBench {
  // `trace`: the radio traces go there.
  explicit AirBench(const AirSettings& settings = {}, std::ostream* trace = nullptr) : diagnostics(trace) {
    if (trace != nullptr) diagnostics.enable(TraceCategory::radio);
    diagnostics.set_clock([this] { return scheduler.now(); });
    air.configure(settings);
    air.attach(chip);
    write(reg::RF_CH, 60);
    write(reg::RF_SETUP, 0x26);  // 250 kbit/s, 0 dBm
    write(reg::EN_RXADDR, 0x3F);
    for (std::uint8_t pipe = 0; pipe < 6; ++pipe) write(reg::RX_PW_P0 + pipe, 32);
    write(reg::CONFIG, 0x0A);
    scheduler.advance_to(2 * kMillisecond);
    write(reg::CONFIG, 0x0B);
    chip.set_ce(true);
    scheduler.advance_to(scheduler.now() + kSettlingTime);
  }

  void write(std::uint8_t number, std::uint8_t value) {
    chip.chip_select(true);
    chip.exchange(cmd::W_REGISTER | number);
    chip.exchange(value);
    chip.chip_select(false);
  }
  // Empties the RX FIFO, as a firmware that keeps up would.
  void drain() {
    while (!chip.rx_fifo().empty()) {
      chip.chip_select(true);
      chip.exchange(cmd::R_RX_PAYLOAD);
      for (int i = 0; i < 32; ++i) chip.exchange(0xFF);
      chip.chip_select(false);
    }
  }

  Scheduler scheduler;
  Diagnostics diagnostics;
  Nrf24l01p chip{scheduler, diagnostics};
  Air air{scheduler, diagnostics};
};

// A transmitter to pipe 1 of the bench's chip: 32-byte counter payloads at 250 kbit/s, 1-byte CRC,
// starting at 10 ms.
inline TransmitterConfig sender(const char* name, std::uint64_t address = 0xC2C2C2C2C2) {
  TransmitterConfig config;
  config.name = name;
  config.start = 10 * kMillisecond;
  config.channel = 60;
  config.rate = DataRate::kbps250;
  config.address = address;
  config.pattern = PayloadPattern::counter;
  config.length = 32;
  config.retransmit_delay_code = 1;  // 500 us
  return config;
}

}  // namespace corvane::sim::radio::testing
