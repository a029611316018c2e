// Two chips on one air and one scheduler, each driven as its MCU drives it: CSN edges, bytes, CE.
// One sends (the PTX), the other listens (the PRX); a spy on the air notes every packet as it ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "air_spy.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/radio/nrf24l01p.hpp"
#include "corvane/sim/scheduler.hpp"
#include "radio_fixture.hpp"

namespace corvane::sim::radio::testing {

using test_support::AirSpy;

// One chip as its MCU sees it.
struct ChipPort {
  Nrf24l01p& chip;

  Bytes transact(const Bytes& mosi) {
    chip.chip_select(true);
    Bytes miso;
    for (const std::uint8_t byte : mosi) miso.push_back(chip.exchange(byte));
    chip.chip_select(false);
    return miso;
  }
  void write(std::uint8_t number, std::uint8_t value) { transact({w_register(number), value}); }
  std::uint8_t read(std::uint8_t number) { return transact({r_register(number), cmd::NOP})[1]; }
  std::uint8_t status() { return transact({cmd::NOP})[0]; }
  void clear_flags() { write(reg::STATUS, bits::STATUS_IRQ_FLAGS); }
  // W_TX_PAYLOAD (or another payload command) with the bytes.
  void load(std::uint8_t command, const Bytes& payload) {
    Bytes mosi{command};
    mosi.insert(mosi.end(), payload.begin(), payload.end());
    transact(mosi);
  }
  // R_RX_PL_WID, then R_RX_PAYLOAD of that many bytes.
  Bytes read_dynamic_payload() {
    const std::uint8_t width = transact({cmd::R_RX_PL_WID, cmd::NOP})[1];
    Bytes mosi(width + 1u, cmd::NOP);
    mosi[0] = cmd::R_RX_PAYLOAD;
    const Bytes miso = transact(mosi);
    return Bytes(miso.begin() + 1, miso.end());
  }
};

struct TwoChipAir {
  TwoChipAir() {
    diagnostics.set_clock([this] { return scheduler.now(); });
    sender.set_sender_name("sender");
    sender.place(1.0);
    receiver.set_sender_name("receiver");
    air.attach(sender);
    air.attach(receiver);
    air.attach(spy);
  }

  // Both chips on channel 60 at `rf_setup` (250 kbit/s, -12 dBm by default) with 5-byte addresses
  // and a 1-byte CRC, on the reset addresses (TX_ADDR = RX_ADDR_P0 = E7E7E7E7E7), FEATURE `feature`
  // on both. The receiver listens on pipe 0 with a static width of `width` (0: dynamic lengths on
  // pipe 0, on both chips); the sender is a powered-up PTX with SETUP_RETR `setup_retr`. After 2 ms
  // for the crystals the receiver listens (CE high, 130 us).
  void set_up(std::uint8_t setup_retr, std::uint8_t width = 4, std::uint8_t rf_setup = 0x22,
              std::uint8_t feature = 0) {
    for (ChipPort* port : {&tx, &rx}) {
      port->write(reg::RF_CH, 60);
      port->write(reg::RF_SETUP, rf_setup);
      port->write(reg::FEATURE, static_cast<std::uint8_t>(feature | (width == 0 ? bits::FEATURE_EN_DPL : 0)));
      if (width == 0) port->write(reg::DYNPD, 0x01);
    }
    tx.write(reg::SETUP_RETR, setup_retr);
    if (width != 0) rx.write(reg::RX_PW_P0, width);
    tx.write(reg::CONFIG, bits::CONFIG_EN_CRC | bits::CONFIG_PWR_UP);
    rx.write(reg::CONFIG, bits::CONFIG_EN_CRC | bits::CONFIG_PWR_UP | bits::CONFIG_PRIM_RX);
    advance(2 * kMillisecond);
    receiver.set_ce(true);
    advance(kSettlingTime);
  }

  // CE high for `width`, then low.
  void pulse_ce(SimTime width = 15 * kMicrosecond) {
    sender.set_ce(true);
    advance(width);
    sender.set_ce(false);
  }

  void advance(SimTime duration) { scheduler.advance_to(scheduler.now() + duration); }
  // Runs event by event until the sender's IRQ falls, for at most `limit`; returns the time taken.
  SimTime until_sender_irq(SimTime limit = 50 * kMillisecond) {
    const SimTime from = scheduler.now();
    while (sender.irq_level()) {
      const std::optional<SimTime> next = scheduler.next_deadline();
      if (!next || *next > from + limit) {
        scheduler.advance_to(from + limit);
        break;
      }
      scheduler.advance_to(*next);
    }
    return scheduler.now() - from;
  }

  std::ostringstream log;
  Scheduler scheduler;
  Diagnostics diagnostics{&log};
  Air air{scheduler, diagnostics};
  Nrf24l01p sender{scheduler, diagnostics};
  Nrf24l01p receiver{scheduler, diagnostics};
  AirSpy spy{scheduler};
  ChipPort tx{sender};
  ChipPort rx{receiver};
};

class TwoChips : public ::testing::Test, public TwoChipAir {};

// Air times at 250 kbit/s with a 5-byte address and a 1-byte CRC: (65 + 8 * payload) bits of 4 us.
constexpr SimTime air_time_250k(std::size_t payload_bytes) {
  return (65 + 8 * static_cast<SimTime>(payload_bytes)) * 4 * kMicrosecond;
}

}  // namespace corvane::sim::radio::testing
