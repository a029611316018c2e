// The frequencies the RCC's registers produce at this moment. Models ask when they need a rate;
// nothing caches them, so a change of prescaler or PLL shows at once.
#pragma once

#include <cstdint>

namespace corvane::sim {

// Bus clock gates a model checks before it accepts an access.
enum class ClockGate : std::uint8_t { gpioa, gpiob, gpioc, syscfg, pwr, spi1, usart2 };

class ClockTree {
 public:
  virtual ~ClockTree() = default;

  virtual std::uint32_t sysclk_hz() const = 0;
  virtual std::uint32_t hclk_hz() const = 0;
  virtual std::uint32_t pclk1_hz() const = 0;
  virtual std::uint32_t pclk2_hz() const = 0;
  virtual std::uint32_t usart2_kernel_hz() const = 0;
  virtual bool clock_enabled(ClockGate gate) const = 0;
};

}  // namespace corvane::sim
