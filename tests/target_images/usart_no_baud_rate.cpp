// USART2 enabled with its transmitter on but BRR left at 0: the byte written to TDR is never
// shifted out, so the wait for TXE before the next byte never ends.
#include "target_image.hpp"

extern "C" int main() {
  using namespace target;
  reg(kRccApb1Enr1) |= kRccApb1Enr1Usart2;
  reg(kUsartCr1) = kUsartCr1Ue | kUsartCr1Te;  // no BRR write: the defect
  console_put("no line speed\r\n");
  for (;;) {
  }
}
