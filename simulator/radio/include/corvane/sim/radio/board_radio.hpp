// The nRF24L01+ fitted to a board, and the air around it. The board wires its SPI, CSN, CE and
// IRQ to the MCU's pins (see Board). The chip starts with the air quiet; a scenario adds
// transmitters. Several boards share one air: each board's radio is then put on it instead of on
// an air of its own.
#pragma once

#include <memory>
#include <ostream>

#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/radio/nrf24l01p.hpp"
#include "corvane/sim/radio/scenario.hpp"
#include "corvane/sim/scheduler.hpp"

namespace corvane::sim::radio {

class BoardRadio {
 public:
  // With `shared`, the chip goes on that air (it must outlive the radio).
  BoardRadio(Scheduler& scheduler, Diagnostics& diagnostics, Air* shared = nullptr);
  BoardRadio(const BoardRadio&) = delete;
  BoardRadio& operator=(const BoardRadio&) = delete;

  Nrf24l01p& chip() { return chip_; }
  const Nrf24l01p& chip() const { return chip_; }
  Air& air() { return *air_; }
  const Air& air() const { return *air_; }

  void add_transmitters(const Scenario& scenario);

  // The end-of-run report: the transmitter summary, then with `registers` the chip's registers
  // and FIFOs.
  void report(std::ostream& out, bool registers) const;

 private:
  Nrf24l01p chip_;
  std::unique_ptr<Air> own_air_;
  Air* air_;
};

}  // namespace corvane::sim::radio
