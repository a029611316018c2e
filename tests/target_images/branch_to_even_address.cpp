// A call through a function pointer with the Thumb bit clear: a Cortex-M cannot leave Thumb state,
// so the core takes an INVSTATE UsageFault at the target.
#include <cstdint>

namespace {
[[gnu::noinline]] int target() { return 1; }
}  // namespace

extern "C" int main() {
  const auto address = reinterpret_cast<std::uintptr_t>(&target) & ~std::uintptr_t{1};
  return reinterpret_cast<int (*)()>(address)();
}
