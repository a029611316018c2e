// SYSCFG, the system configuration controller (RM0351 chapter 9): the EXTI port selection and
// the memory remap and configuration registers at their reset values.
#pragma once

#include <cstdint>

#include "corvane/sim/models/peripheral_model.hpp"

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

  Syscfg(Diagnostics& diagnostics, const ClockTree& clocks);
  void reset() override;

  // The port whose pin `line` (0-15) feeds EXTI line `line`: 0 = port A, 1 = B, ... 7 = H.
  unsigned exti_port(unsigned line) const;

 private:
  std::uint32_t read_register(std::uint32_t reg, unsigned size) override;
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;

  std::uint32_t memrmp_ = 0, cfgr1_ = 0, scsr_ = 0, cfgr2_ = 0, swpr_ = 0;
  std::uint32_t exticr_[4] = {};
};

}  // namespace corvane::sim
