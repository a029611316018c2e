// A PendSV handler written in assembly without `.type %function`: the linker does not mark its
// address as Thumb code, so the vector table holds it with bit 0 clear, and the device takes an
// INVSTATE UsageFault at the handler.
#include "target_image.hpp"

asm(".pushsection .text.PendSV_Handler,\"ax\",%progbits\n"
    ".thumb\n"
    ".global PendSV_Handler\n"
    "PendSV_Handler:\n"
    "  bx lr\n"
    ".popsection\n");

extern "C" int main() {
  using namespace target;
  reg(kScbIcsr) = kScbIcsrPendSvSet;
  for (;;) {
  }
}
