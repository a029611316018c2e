// Firmware mistakes repeated in a loop, each one a report the simulator prints once and then only
// counts: TDR written without waiting for TXE, a read of an offset that holds no register, AIRCR
// written without its key, STIR for an interrupt line the chip does not have. Then a report line.
#include "target_image.hpp"

extern "C" int main() {
  constexpr std::uint32_t kScbAircr = 0xE000ED0C;
  constexpr std::uint32_t kNvicStir = 0xE000EF00;
  constexpr std::uint32_t kNoRegister = target::kUsart2 + 0x3FC;
  target::console_init();
  std::uint32_t sink = 0;
  for (int i = 0; i < 20000; ++i) {
    target::reg(target::kUsartTdr) = 'x';
    sink += target::reg(kNoRegister);
    target::reg(kScbAircr) = 0x0300;  // PRIGROUP 3, but no VECTKEY
    target::reg(kNvicStir) = 200;
  }
  target::console_put(sink == 0 ? "\r\nflood done\r\n" : "\r\nflood done, reads not 0\r\n");
  for (;;) {
  }
}
