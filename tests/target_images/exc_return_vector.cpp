// A vector table whose SVCall entry holds 0xfffffff9, the EXC_RETURN for thread mode, instead of a
// handler: taking the exception does not return through it; the device faults fetching from
// 0xfffffff8.
asm(".global SVC_Handler\n"
    ".set SVC_Handler, 0xfffffff9\n");

extern "C" int main() {
  asm volatile("svc #0");
  for (;;) {
  }
}
