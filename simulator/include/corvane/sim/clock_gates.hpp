// The bus clock gates of a chip, as its clock controller answers them. A gate is the chip's own
// number for one peripheral's bus clock (the STM32L476 names them in ClockGate); a model whose gate
// is shut refuses register accesses, as the bus does on the chip.
#pragma once

namespace corvane::sim {

class ClockGates {
 public:
  virtual ~ClockGates() = default;
  virtual bool gate_open(unsigned gate) const = 0;
};

}  // namespace corvane::sim
