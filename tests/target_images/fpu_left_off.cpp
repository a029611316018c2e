// A start-up that never turns the FPU on (CPACR keeps CP10 and CP11 at no access), then a float
// multiply: the device takes a NOCP UsageFault at the first FP instruction.
namespace {
volatile float factor = 1.5f;
}  // namespace

extern "C" int main() {
  volatile float product = factor * 2.0f;
  return product > 2.0f ? 0 : 1;
}
