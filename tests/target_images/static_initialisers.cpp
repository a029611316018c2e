// The firmware's own start-up (Core/Startup) and memory layout with static initialisers to run: one
// function in .preinit_array, a constructor function of priority 101 (.init_array.00101) and a C++
// object with a constructor (.init_array). Each appends a mark to `init_marks` (zeroed data), and main
// appends its own, so the order in which the start-up ran them can be read back from RAM.
#include <cstdint>

extern "C" {
volatile std::uint32_t init_marks[8];
volatile std::uint32_t init_mark_count;
std::uint32_t data_word = 0x5AFEC0DEU;  // initialised data: in place before any initialiser runs
}

namespace {

void mark(std::uint32_t value) {
  if (init_mark_count < 8U) init_marks[init_mark_count] = value;
  init_mark_count = init_mark_count + 1U;
}

// 0x11 when .data was already copied, 0x10 when not.
void preinit() { mark(data_word == 0x5AFEC0DEU ? 0x11U : 0x10U); }
__attribute__((used, section(".preinit_array"))) void (*const preinit_entry)() = preinit;

__attribute__((constructor(101))) void early_constructor() { mark(0x20U); }

struct Marker {
  explicit Marker(std::uint32_t value) { mark(value); }
};
Marker object_with_constructor(0x21U);

}  // namespace

int main() {
  mark(0x30U);
  while (true) {
  }
}

// The handlers the start-up's vector table names strongly.
extern "C" {
void SystemInit() {}
void NMI_Handler() {}
void HardFault_Handler() {
  while (true) {
  }
}
void MemManage_Handler() { HardFault_Handler(); }
void BusFault_Handler() { HardFault_Handler(); }
void UsageFault_Handler() { HardFault_Handler(); }
void SVC_Handler() {}
void DebugMon_Handler() {}
void PendSV_Handler() {}
void SysTick_Handler() {}
void EXTI0_IRQHandler() {}
}
