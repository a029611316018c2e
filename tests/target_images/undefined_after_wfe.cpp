// An undefined instruction (v8-M `tt`, which a Cortex-M4 does not have) right after a `wfe`: the
// hint must not hide the fault that follows it.
extern "C" int main() {
  asm volatile(
      "wfe\n\t"
      ".inst.w 0xe841f000\n\t");  // tt r0, r1
  return 0;
}
