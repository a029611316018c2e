// An EXTI line 0 interrupt whose handler returns without clearing the line's pending bit in PR1: on
// the chip the request stays asserted, so the core enters the handler again and again and main
// never runs another instruction.
#include <cstdint>

#include "target_image.hpp"

namespace {
constexpr std::uint32_t kExtiImr1 = 0x40010400;
constexpr std::uint32_t kExtiSwier1 = 0x40010410;
constexpr std::uint32_t kLine0 = 1u << 0;
constexpr std::uint32_t kIrqExti0 = 6;
volatile std::uint32_t entries = 0;
}  // namespace

// The defect: no `EXTI->PR1 = line 0` before returning.
extern "C" void IRQ6_Handler() { entries = entries + 1; }

extern "C" int main() {
  target::reg(kExtiImr1) |= kLine0;
  target::reg(target::kNvicIser0) = 1u << kIrqExti0;
  target::reg(kExtiSwier1) = kLine0;  // line 0 pending: the interrupt is requested
  target::console_init();
  target::console_put("main runs again\r\n");
  for (;;) {
  }
}
