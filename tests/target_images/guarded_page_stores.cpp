// Stores of every width to .data and .bss, which share their RAM page with the heap reservation
// right after them: byte, halfword, word, an unaligned word and a doubleword, then a counter
// incremented for ever. The core must make every one of them, reservation or not on the page.
#include <cstdint>

extern "C" {
volatile std::uint8_t bytes[4];
volatile std::uint16_t halves[2];
volatile std::uint64_t doubleword;
volatile std::uint8_t unaligned[8];
volatile std::uint32_t counter;
volatile std::uint32_t data_word = 0x11223344U;
}

extern "C" int main() {
  for (std::uint32_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0U + i);
  halves[0] = 0xBEEF;
  halves[1] = 0xCAFE;
  doubleword = 0x0123456789ABCDEFULL;
  // A word store at an odd address: the core splits nothing on the device, unaligned access is allowed.
  asm volatile("str %[value], [%[at]]" : : [value] "r"(0xDEADBEEFU), [at] "r"(&unaligned[1]) : "memory");
  data_word = data_word + 1U;
  while (true) counter = counter + 1U;
}
