#include "corvane/sim/hex.hpp"

#include <cstdio>

namespace corvane::sim {

std::string hex(std::uint32_t value, int digits, HexLetters letters) {
  char text[16];
  std::snprintf(text, sizeof text, letters == HexLetters::upper ? "0x%0*X" : "0x%0*x", digits,
                static_cast<unsigned>(value));
  return text;
}

}  // namespace corvane::sim
