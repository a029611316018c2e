// FP context across an exception, as an RTOS uses it: main fills S0-S15 and FPSCR, then pends
// PendSV. The handler records EXC_RETURN and the FP part of its frame, writes a new S1 into the
// frame (a context switch's way to hand a task its registers), clobbers S0-S15 and FPSCR, and
// returns. main records what it got back: its own values, with S1 from the frame.
#include "target_image.hpp"

volatile std::uint32_t exc_return_seen = 0;
volatile std::uint32_t stacked_s0 = 0;
volatile std::uint32_t stacked_fpscr = 0;
volatile std::uint32_t after[17] = {};  // S0-S15 and FPSCR in main after the exception

extern "C" [[gnu::naked]] void PendSV_Handler() {
  asm volatile(
      "ldr r0, =exc_return_seen\n"
      "str lr, [r0]\n"
      "ldr r1, [sp, #0x20]\n"  // S0 in the extended frame
      "ldr r0, =stacked_s0\n"
      "str r1, [r0]\n"
      "ldr r1, [sp, #0x60]\n"  // FPSCR
      "ldr r0, =stacked_fpscr\n"
      "str r1, [r0]\n"
      "ldr r1, =0x5151\n"
      "str r1, [sp, #0x24]\n"  // S1
      "movs r2, #0\n"
      ".irp n,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n"
      "vmov s\\n, r2\n"
      ".endr\n"
      "vmsr fpscr, r2\n"
      "bx lr\n"
      ".ltorg\n");
}

extern "C" int main() {
  using namespace target;
  fpu_on();
  asm volatile(
      ".irp n,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n"
      "movw r2, #(0x100 + \\n)\n"
      "vmov s\\n, r2\n"
      ".endr\n"
      "mov r2, #0x00C00000\n"  // round towards zero
      "vmsr fpscr, r2\n"
      "str %[pend], [%[icsr]]\n"
      "dsb\n"
      "isb\n"
      ".irp n,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n"
      "vmov r2, s\\n\n"
      "str r2, [%[after], #(4 * \\n)]\n"
      ".endr\n"
      "vmrs r2, fpscr\n"
      "str r2, [%[after], #64]\n"
      :
      : [pend] "r"(kScbIcsrPendSvSet), [icsr] "r"(kScbIcsr), [after] "r"(after)
      : "r2", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12", "s13", "s14",
        "s15", "memory");
  for (;;) {
  }
}
