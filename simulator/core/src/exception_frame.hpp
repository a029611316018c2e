// Facts of the Cortex-M4 exception model that the machine's run loop and its exception entry and
// return share: EXC_RETURN values, xPSR and CONTROL bits.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/sim/hex.hpp"

namespace corvane::sim::detail {

constexpr std::uint32_t kExcReturnMin = 0xFFFFFFE0;         // a branch to this range is an exception return
constexpr std::uint32_t kExcReturnThreadMsp = 0xFFFFFFF9;   // back to thread mode on the main stack
constexpr std::uint32_t kExcReturnHandlerMsp = 0xFFFFFFF1;  // back to a pre-empted handler
constexpr std::uint32_t kXpsrThumb = 1u << 24;
constexpr std::uint32_t kXpsrStackAlign = 1u << 9;  // stacked xPSR: the frame was padded to 8 bytes
constexpr std::uint32_t kXpsrFlags = 0xF8000000;    // N Z C V Q
constexpr std::uint32_t kControlSpsel = 1u << 1;

// Addresses in fault lines and exception messages.
inline std::string hex32(std::uint32_t value) { return hex(value, 8, HexLetters::lower); }

}  // namespace corvane::sim::detail
