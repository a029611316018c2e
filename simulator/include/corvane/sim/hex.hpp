// The one way the simulator writes a number in hexadecimal: "0x" and a fixed number of digits.
// Register values and bytes use upper-case digits, as the reference manuals print them; addresses
// in fault lines use lower case, as debuggers and linker maps print them.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::sim {

enum class HexLetters : std::uint8_t { upper, lower };

std::string hex(std::uint32_t value, int digits = 8, HexLetters letters = HexLetters::upper);

}  // namespace corvane::sim
