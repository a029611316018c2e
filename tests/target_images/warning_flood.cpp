// Repeats three firmware mistakes many times: a read of a USART2 offset that holds no register,
// AIRCR written without its VECTKEY, and TDR written without waiting for TXE. The simulator must
// print each once, count the rest, and still reach the end, where the image says "flood done".
#include "target_image.hpp"

namespace {
constexpr std::uint32_t kUsartNoRegister = target::kUsart2 + 0x30;
constexpr std::uint32_t kScbAircr = 0xE000ED0C;
constexpr std::uint32_t kAircrPrigroup3 = 3u << 8;  // no 0x05FA in VECTKEY: the write is ignored
constexpr unsigned kRepeats = 100000;
}  // namespace

volatile std::uint32_t sink;

extern "C" int main() {
  target::console_init();
  for (unsigned i = 0; i < kRepeats; ++i) {
    sink = target::reg(kUsartNoRegister);
    target::reg(kScbAircr) = kAircrPrigroup3;
    target::reg(target::kUsartTdr) = '.';
  }
  target::console_put("\r\nflood done\r\n");
  for (;;) {
  }
}
