// SYSCFG, the system configuration controller (RM0351 chapter 9): the EXTI port selection and
// the memory remap and configuration registers at their reset values.
#pragma once

#include <cstdint>

#include "corvane/sim/models/peripheral_row.hpp"

namespace corvane::sim {

class Syscfg final : public PeripheralModel {
 public:
  enum : std::uint32_t {
    kMemrmp = 0x00,
    kCfgr1 = 0x04,
    kExticr1 = 0x08,
    kExticr2 = 0x0C,
    kExticr3 = 0x10,
    kExticr4 = 0x14,
    kScsr = 0x18,
    kCfgr2 = 0x1C,
    kSwpr = 0x20,
    kSkr = 0x24,
  };

  // EXTICRx: four bits per EXTI line, the port number of its pin.
  static constexpr std::uint32_t kExticrPortMask = 0x7u;

  Syscfg(const PeripheralRow& row, const ModelWiring& wiring);

  // The port whose pin `line` (0-15) feeds EXTI line `line`: 0 = port A, 1 = B, ... 7 = H.
  unsigned exti_port(unsigned line) const;

 private:
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;
};

}  // namespace corvane::sim
