// A waveform of the board's wires for GTKWave (Value Change Dump, 1 ps resolution): CSN (PA4),
// CE (PA8), the SPI clock, the MOSI and MISO bytes of each frame, the radio's IRQ line (PB0) and
// the USART2 TX line bit by bit. Models report frames with their start and end times, sometimes
// after the fact, so the changes are collected and written in time order by finish().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/sim/core/machine.hpp"

namespace corvane::sim {

class VcdWriter {
 public:
  // Starts recording the machine's wires; the file is written by finish().
  VcdWriter(Machine& machine, std::string path);
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // Writes the file; false (and `error`) when it cannot be written.
  bool finish(SimTime end, std::string& error);

 private:
  enum class Signal : std::uint8_t { csn, ce, irq, sck, mosi, miso, usart_tx, count };
  struct Change {
    SimTime time;
    Signal signal;
    std::uint8_t value;
  };
  void record(SimTime time, Signal signal, std::uint8_t value) { changes_.push_back({time, signal, value}); }

  std::string path_;
  std::uint8_t initial_[static_cast<int>(Signal::count)] = {};
  std::vector<Change> changes_;
};

}  // namespace corvane::sim
