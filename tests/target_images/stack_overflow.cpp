// Deep recursion with 256-byte frames: far deeper than SRAM1 holds, so the stack grows down
// through the stack part of the reservation into its heap part above _end.
#include <cstdint>

namespace {
[[gnu::noinline]] std::uint32_t descend(std::uint32_t depth) {
  volatile std::uint8_t frame[256];
  frame[0] = static_cast<std::uint8_t>(depth);
  if (depth == 1'000'000) return frame[0];
  return descend(depth + 1) + frame[0];
}
}  // namespace

extern "C" int main() { return static_cast<int>(descend(0)); }
