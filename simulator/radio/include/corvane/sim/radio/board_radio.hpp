// The nRF24L01+ fitted to the board, and the air around it.
//
// Wiring as on the board: SPI1 frames and CSN on PA4 go to the chip, PA8 drives its CE input, and
// its IRQ output drives PB0 (the firmware's EXTI line 0). The chip starts with the air quiet; a
// scenario adds transmitters.
#pragma once

#include <ostream>

#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/models/stm32l476_peripherals.hpp"
#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/radio/nrf24l01p.hpp"
#include "corvane/sim/radio/scenario.hpp"
#include "corvane/sim/scheduler.hpp"

namespace corvane::sim::radio {

class BoardRadio {
 public:
  // Attaches the chip to `peripherals` at once. The peripherals keep references to this object
  // (SPI device, pin listener): it must live as long as they run.
  BoardRadio(Stm32l476Peripherals& peripherals, Scheduler& scheduler, Diagnostics& diagnostics);
  BoardRadio(const BoardRadio&) = delete;
  BoardRadio& operator=(const BoardRadio&) = delete;

  Nrf24l01p& chip() { return chip_; }
  const Nrf24l01p& chip() const { return chip_; }
  Air& air() { return air_; }
  const Air& air() const { return air_; }

  void add_transmitters(const Scenario& scenario);

  // The end-of-run report: the transmitter summary, then with `registers` the chip's registers
  // and FIFOs.
  void report(std::ostream& out, bool registers) const;

 private:
  Nrf24l01p chip_;
  Air air_;
};

}  // namespace corvane::sim::radio
