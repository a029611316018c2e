// A console loop that writes USART2 TDR without waiting for TXE: every write but the first while a
// frame is on the line overwrites the waiting byte, one warning and a count of its repeats.
#include "target_image.hpp"

extern "C" int main() {
  target::console_init();
  for (;;) {
    target::reg(target::kUsartTdr) = 'x';
  }
}
