// Half a console line, then an undefined instruction: the line's bytes were sent before the fault
// and must all reach stdout, though no line end follows them.
#include "target_image.hpp"

extern "C" int main() {
  target::console_init();
  target::console_put("one whole line\r\nand half of the next");
  asm volatile("udf #0");
  return 0;
}
