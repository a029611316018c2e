// An EXTI line 1 interrupt whose handler pends itself again through the NVIC, every other time by
// a write to ISPR and otherwise by a write to STIR: on the chip the core re-enters the handler as
// soon as it returns, and main never runs another instruction.
#include <cstdint>

#include "target_image.hpp"

namespace {
constexpr std::uint32_t kNvicStir = 0xE000EF00;
constexpr std::uint32_t kIrqExti1 = 7;
volatile std::uint32_t entries = 0;
}  // namespace

// The defect: the handler asks for itself again.
extern "C" void IRQ7_Handler() {
  entries = entries + 1;
  if ((entries & 1u) != 0) {
    target::reg(target::kNvicIspr0) = 1u << kIrqExti1;
  } else {
    target::reg(kNvicStir) = kIrqExti1;
  }
}

extern "C" int main() {
  target::reg(target::kNvicIser0) = 1u << kIrqExti1;
  target::reg(kNvicStir) = kIrqExti1;
  for (;;) {
  }
}
