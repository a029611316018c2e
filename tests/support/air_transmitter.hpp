// Transmitters the firmware's receiver hears, for tests and measurements that put them on the air
// directly rather than through a scenario file.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/sim/radio/nrf24l01p_registers.hpp"
#include "corvane/sim/radio/transmitter.hpp"
#include "corvane/sim/sim_time.hpp"

namespace corvane::test_support {

// The address of receive pipe `pipe` (0 to 5) at the chip's reset, read from the chip's register
// map: pipes 0 and 1 have five bytes of their own; pipes 2 to 5 set only the lowest byte and share
// pipe 1's upper four.
inline std::uint64_t reset_pipe_address(unsigned pipe) {
  using sim::radio::kRegisterMap;
  namespace reg = sim::radio::reg;
  const auto repeated = [](std::uint8_t byte) {
    std::uint64_t address = 0;
    for (int i = 0; i < 5; ++i) address = address << 8 | byte;
    return address;
  };
  if (pipe == 0) return repeated(kRegisterMap[reg::RX_ADDR_P0].reset);
  const std::uint64_t pipe1 = repeated(kRegisterMap[reg::RX_ADDR_P1].reset);
  if (pipe == 1) return pipe1;
  return (pipe1 & ~std::uint64_t{0xFF}) | kRegisterMap[reg::RX_ADDR_P1 + pipe - 1].reset;
}

// One packet at `start` on the firmware receiver's air settings: channel 60, 250 kbit/s, 5-byte
// address, 1-byte CRC, a 32-byte counter payload, up to 10 retransmissions 500 us apart. Tests
// change the fields they are about.
inline sim::radio::TransmitterConfig firmware_air_transmitter(std::string name, std::uint64_t address,
                                                              sim::SimTime start) {
  sim::radio::TransmitterConfig config;
  config.name = std::move(name);
  config.start = start;
  config.channel = 60;
  config.rate = sim::radio::DataRate::kbps250;
  config.address = address;
  config.address_bytes = 5;
  config.crc_bytes = 1;
  config.pattern = sim::radio::PayloadPattern::counter;
  config.length = 32;
  config.retransmit_delay_code = 1;  // 500 us
  config.retransmit_count = 10;
  return config;
}

}  // namespace corvane::test_support
