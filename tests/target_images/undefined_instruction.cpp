// An undefined instruction in main: the core would take a UsageFault.
extern "C" int main() {
  asm volatile("udf #0");
  return 0;
}
