// An idle loop that sleeps in WFE and is woken by SysTick every millisecond (4 MHz MSI, TICKINT
// set); the handler counts the ticks. Right after SysTick starts, SEV sets the event register, so
// the WFE after it must fall through at once: `ticks_after_sev` records the count there (0), where a
// WFE that slept would have let the first tick in (1).
#include "target_image.hpp"

namespace {
volatile std::uint32_t ticks = 0;
}  // namespace

extern "C" {
volatile std::uint32_t ticks_after_sev = 0xFFFFFFFF;
}

extern "C" void SysTick_Handler() { ticks = ticks + 1; }

extern "C" int main() {
  using namespace target;
  start_millisecond_tick();
  asm volatile("sev\n\twfe" ::: "memory");
  ticks_after_sev = ticks;
  for (;;) {
    asm volatile("wfe" ::: "memory");
  }
}
