// An SVCall handler taken from thread mode that returns with 0xfffffff1, the EXC_RETURN for a
// handler that pre-empted another: nothing was pre-empted, so the device takes an INVPC UsageFault.
extern "C" [[gnu::naked]] void SVC_Handler() {
  asm volatile(
      "mvn r0, #14\n"  // 0xfffffff1
      "bx r0\n");
}

extern "C" int main() {
  asm volatile("svc #0");
  for (;;) {
  }
}
