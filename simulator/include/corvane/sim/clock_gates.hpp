// The bus clock gates of a chip, as its clock controller answers them. A gate is one enable bit in
// one of the clock controller's registers; beside it, in a reset register, sits the bit that holds
// the same peripheral in reset. A model whose gate is shut refuses register accesses, as the bus
// does on the chip.
#pragma once

#include <cstdint>

namespace corvane::sim {

struct ClockGate {
  std::uint32_t enable_register;  // offset in the clock controller: APB2ENR, say
  std::uint32_t reset_register;   // offset of the matching reset register: APB2RSTR
  std::uint32_t bit;              // the peripheral's bit in both, as a mask
};

class ClockGates {
 public:
  virtual ~ClockGates() = default;
  virtual bool gate_open(const ClockGate& gate) const = 0;
};

}  // namespace corvane::sim
