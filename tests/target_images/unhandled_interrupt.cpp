// The USART2 interrupt (IRQ 38) enabled and pended with no handler of its own: the vector leads
// to Default_Handler.
#include "target_image.hpp"

extern "C" int main() {
  constexpr std::uint32_t kUsart2Irq = 38;
  target::reg(target::kNvicIser1) = 1u << (kUsart2Irq - 32);
  target::reg(target::kNvicIspr1) = 1u << (kUsart2Irq - 32);
  for (;;) {
  }
}
