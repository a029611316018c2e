// The STM32L476's clock tree as the RCC's registers make it at this moment: the rates the models
// ask for when they need one (nothing caches them, so a change of prescaler or PLL shows at once)
// and the bus clock gates of the peripherals modelled.
#pragma once

#include <cstdint>

#include "corvane/sim/clock_gates.hpp"
#include "corvane/sim/core_clock.hpp"

namespace corvane::sim {

// The bus clock gates a model checks before it accepts an access.
enum class ClockGate : std::uint8_t { gpioa, gpiob, gpioc, syscfg, pwr, spi1, usart1, usart2 };

constexpr unsigned gate_number(ClockGate gate) { return static_cast<unsigned>(gate); }

class ClockTree : public CoreClock, public ClockGates {
 public:
  virtual std::uint32_t sysclk_hz() const = 0;
  virtual std::uint32_t pclk1_hz() const = 0;
  virtual std::uint32_t pclk2_hz() const = 0;
  // The kernel clock of a USART (`usart`: ClockGate::usart1 or usart2), as RCC CCIPR selects it.
  virtual std::uint32_t usart_kernel_hz(ClockGate usart) const = 0;
  std::uint32_t usart2_kernel_hz() const { return usart_kernel_hz(ClockGate::usart2); }
  virtual bool clock_enabled(ClockGate gate) const = 0;
  bool gate_open(unsigned gate) const final { return clock_enabled(static_cast<ClockGate>(gate)); }
};

}  // namespace corvane::sim
