// A chip on a scheduler with the air, driven the way the MCU drives it: CSN edges, bytes, CE.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/radio/nrf24l01p.hpp"
#include "corvane/sim/scheduler.hpp"

namespace corvane::sim::radio::testing {

using Bytes = std::vector<std::uint8_t>;

// The command bytes that write and read register `number`.
constexpr std::uint8_t w_register(std::uint8_t number) { return cmd::W_REGISTER | number; }
constexpr std::uint8_t r_register(std::uint8_t number) { return cmd::R_REGISTER | number; }

class RadioFixture : public ::testing::Test {
 public:
  RadioFixture() {
    diagnostics.set_clock([this] { return scheduler.now(); });
    air.attach(chip);
  }

  // One transaction: CSN low, the bytes, CSN high. Returns the bytes on MISO.
  Bytes transact(const Bytes& mosi) {
    chip.chip_select(true);
    Bytes miso;
    for (const std::uint8_t byte : mosi) miso.push_back(chip.exchange(byte));
    chip.chip_select(false);
    return miso;
  }
  void write_register(std::uint8_t number, std::uint8_t value) { transact({w_register(number), value}); }
  std::uint8_t read_register(std::uint8_t number) { return transact({r_register(number), cmd::NOP})[1]; }
  // R_RX_PAYLOAD with `count` filler bytes; returns the bytes read after the STATUS byte.
  Bytes read_payload(std::size_t count) {
    Bytes mosi(count + 1, 0xFF);
    mosi[0] = cmd::R_RX_PAYLOAD;
    const Bytes miso = transact(mosi);
    return Bytes(miso.begin() + 1, miso.end());
  }

  // The firmware's receiver set-up: channel 60, 250 kbit/s, 1-byte CRC, 5-byte addresses, six
  // pipes of 32 bytes with auto-acknowledge; then power-up, 2 ms, PRIM_RX, CE high, 130 µs.
  void listen_like_the_firmware() {
    write_register(reg::RF_CH, 60);
    write_register(reg::RF_SETUP, 0x22);
    write_register(reg::EN_RXADDR, 0x3F);
    for (std::uint8_t pipe = 0; pipe < 6; ++pipe) write_register(reg::RX_PW_P0 + pipe, 32);
    write_register(reg::CONFIG, 0x0A);
    advance(2 * kMillisecond);
    write_register(reg::CONFIG, 0x0B);
    chip.set_ce(true);
    advance(kSettlingTime);
  }

  void advance(SimTime duration) { scheduler.advance_to(scheduler.now() + duration); }

  static AirPacket packet_to(std::uint64_t address, Bytes payload = Bytes(32, 0x5A)) {
    AirPacket packet;
    packet.sender = "test";
    packet.channel = 60;
    packet.rate = DataRate::kbps250;
    packet.address = address;
    packet.address_bytes = 5;
    packet.crc_bytes = 1;
    packet.payload = std::move(payload);
    return packet;
  }

  // Sends one packet now and runs the air until the exchange is over: the packet, and the chip's
  // acknowledgement with its turnarounds if it sends one. Returns whether the chip answered.
  bool send(AirPacket packet) {
    std::optional<SimTime> ack_end;
    bool ended = false;
    const SimTime duration = packet.duration();
    air.send(std::move(packet), [&](const PacketFate& fate) {
      ended = true;
      ack_end = fate.ack_end;
    });
    advance(duration);
    EXPECT_TRUE(ended) << "the packet never left the air";
    if (ack_end) scheduler.advance_to(*ack_end + kSettlingTime);
    return ack_end.has_value();
  }

  std::ostringstream log;
  Scheduler scheduler;
  Diagnostics diagnostics{&log};
  Nrf24l01p chip{scheduler, diagnostics};
  Air air{scheduler, diagnostics};
};

// The chip's reset pipe addresses, as numbers (most significant byte first when written).
inline constexpr std::uint64_t kPipe0 = 0xE7E7E7E7E7;
inline constexpr std::uint64_t kPipe1 = 0xC2C2C2C2C2;
inline constexpr std::uint64_t kPipe2 = 0xC2C2C2C2C3;
inline constexpr std::uint64_t kPipe3 = 0xC2C2C2C2C4;
inline constexpr std::uint64_t kPipe4 = 0xC2C2C2C2C5;
inline constexpr std::uint64_t kPipe5 = 0xC2C2C2C2C6;

}  // namespace corvane::sim::radio::testing
