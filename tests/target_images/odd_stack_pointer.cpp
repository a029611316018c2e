// Writes to SP with bits 1:0 set, by MOV and by MSR MSP: the core ignores those bits, so the stack
// stays word-aligned and a push after each works. Records SP as read back after each write.
#include <cstdint>

volatile std::uint32_t sp_after_mov = 0;
volatile std::uint32_t sp_after_msr = 0;

extern "C" int main() {
  asm volatile(
      "mov r4, sp\n"
      "sub r0, r4, #61\n"  // SP - 64 with bits 1:0 set
      "mov sp, r0\n"
      "mov r1, sp\n"
      "str r1, [%[after_mov]]\n"
      "push {r0, r1}\n"
      "pop {r0, r1}\n"
      "sub r0, r4, #125\n"  // SP - 128 with bits 1:0 set
      "msr msp, r0\n"
      "mov r1, sp\n"
      "str r1, [%[after_msr]]\n"
      "push {r0, r1}\n"
      "pop {r0, r1}\n"
      "mov sp, r4\n"
      :
      : [after_mov] "r"(&sp_after_mov), [after_msr] "r"(&sp_after_msr)
      : "r0", "r1", "r4", "memory");
  return 0;
}
