// A wait for SysTick that runs `yield` in its loop (4 MHz MSI, a tick every millisecond, TICKINT
// set): nothing in the loop changes until the handler has run, so it idles to each tick.
#include "target_image.hpp"

namespace {
volatile std::uint32_t ticks = 0;
}  // namespace

extern "C" void SysTick_Handler() { ticks = ticks + 1; }

extern "C" int main() {
  using namespace target;
  start_millisecond_tick();
  for (;;) {
    const std::uint32_t seen = ticks;
    while (ticks == seen) {
      asm volatile("yield" ::: "memory");
    }
  }
}
