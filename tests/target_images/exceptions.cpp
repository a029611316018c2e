// Takes and returns from every kind of exception the simulator models, then reports on USART2:
// SysTick with TICKINT (3 ticks of 1 ms busy, 2 more asleep in WFI), SVC, PendSV set in ICSR, and IRQ 6
// pended in the NVIC. Each handler checks it runs with its own IPSR; main checks that its callee-saved
// registers and an FP value survive the interrupts. Ends with "exceptions ok\r\n" or names what failed.
#include "target_image.hpp"

namespace {
volatile std::uint32_t systick_count = 0;
volatile std::uint32_t svc_count = 0;
volatile std::uint32_t pendsv_count = 0;
volatile std::uint32_t irq6_count = 0;
volatile std::uint32_t wrong_ipsr = 0;

std::uint32_t ipsr() {
  std::uint32_t value;
  asm volatile("mrs %0, ipsr" : "=r"(value));
  return value;
}
void expect_ipsr(std::uint32_t number) {
  if (ipsr() != number) wrong_ipsr = ipsr();
}
}  // namespace

extern "C" void SysTick_Handler() {
  expect_ipsr(15);
  systick_count = systick_count + 1;
}
extern "C" void SVC_Handler() {
  expect_ipsr(11);
  svc_count = svc_count + 1;
}
extern "C" void PendSV_Handler() {
  expect_ipsr(14);
  pendsv_count = pendsv_count + 1;
}
extern "C" void IRQ6_Handler() {
  expect_ipsr(22);
  // The handler clobbers caller-saved FP registers; the interrupted code must not notice.
  volatile float scratch = 1.5f;
  scratch = scratch * 3.0f;
  irq6_count = irq6_count + 1;
}

extern "C" int main() {
  using namespace target;
  fpu_on();
  console_init();
  volatile float kept = 2.25f;
  float live = kept * 2.0f;  // held in an FP register across the interrupts

  start_millisecond_tick();
  while (systick_count < 3) {
  }
  // Sleep between ticks: WFI returns after each SysTick exception.
  while (systick_count < 5) {
    asm volatile("wfi");
  }
  reg(kSysTickCtrl) = 0;

  asm volatile("svc #0");
  reg(kScbIcsr) = kScbIcsrPendSvSet;
  asm volatile("dsb\n isb");
  reg(kNvicIser0) = 1u << 6;
  reg(kNvicIspr0) = 1u << 6;
  asm volatile("dsb\n isb");

  if (wrong_ipsr != 0) {
    console_put("wrong IPSR in a handler\r\n");
  } else if (systick_count != 5 || svc_count != 1 || pendsv_count != 1 || irq6_count != 1) {
    console_put("missing or extra exception\r\n");
  } else if (live != 4.5f) {
    console_put("FP register clobbered\r\n");
  } else {
    console_put("exceptions ok\r\n");
  }
  for (;;) {
  }
}
