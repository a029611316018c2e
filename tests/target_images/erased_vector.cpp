// VTOR moved to flash that was never programmed (as after a jump to an application that is not
// there): the next exception's vector reads 0xffffffff, and the device faults fetching the handler.
#include "target_image.hpp"

extern "C" int main() {
  using namespace target;
  reg(kScbVtor) = 0x08080000;
  reg(kScbIcsr) = kScbIcsrPendSvSet;
  for (;;) {
  }
}
