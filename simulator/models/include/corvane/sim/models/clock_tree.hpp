// The STM32L476's clock tree as the RCC's registers make it at this moment: the rates the models
// ask for when they need one (nothing caches them, so a change of prescaler or PLL shows at once)
// and the bus clock gates of the peripherals.
#pragma once

#include <cstdint>
#include <optional>

#include "corvane/sim/clock_gates.hpp"
#include "corvane/sim/core_clock.hpp"

namespace corvane::sim {

// The bus a peripheral sits on, whose clock also drives its logic unless a selector says otherwise.
enum class BusClock : std::uint8_t { hclk, pclk1, pclk2 };

// The clock that drives a peripheral's logic (its baud rate or SCK): its bus clock, or, where RCC
// CCIPR has a two-bit selector for it at `ccipr_select_shift`, that bus clock, SYSCLK, HSI16 or LSE.
struct KernelClock {
  BusClock bus = BusClock::hclk;
  std::optional<unsigned> ccipr_select_shift = std::nullopt;
};

class ClockTree : public CoreClock, public ClockGates {
 public:
  virtual std::uint32_t sysclk_hz() const = 0;
  virtual std::uint32_t pclk1_hz() const = 0;
  virtual std::uint32_t pclk2_hz() const = 0;
  // The rate of `clock` with the current prescalers and selectors.
  virtual std::uint32_t kernel_hz(const KernelClock& clock) const = 0;
};

}  // namespace corvane::sim
