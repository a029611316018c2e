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
// EXC_RETURN bits below the all-ones prefix: the frame type, the mode and the stack returned to.
constexpr std::uint32_t kExcReturnBasicFrame = 1u << 4;  // clear: the frame holds S0-S15 and FPSCR
constexpr std::uint32_t kExcReturnThread = 1u << 3;
constexpr std::uint32_t kExcReturnProcessStack = 1u << 2;
constexpr std::uint32_t kXpsrThumb = 1u << 24;
constexpr std::uint32_t kXpsrStackAlign = 1u << 9;  // stacked xPSR: the frame was padded to 8 bytes
constexpr std::uint32_t kXpsrFlags = 0xF8000000;    // N Z C V Q
constexpr std::uint32_t kControlNpriv = 1u << 0;
constexpr std::uint32_t kControlSpsel = 1u << 1;
constexpr std::uint32_t kControlFpca = 1u << 2;  // the code running has FP context
// r0-r3, r12, lr, pc, xPSR; the extended frame adds S0-S15, FPSCR and a reserved word.
constexpr std::uint32_t kBasicFrameWords = 8;
constexpr std::uint32_t kExtendedFrameWords = 26;
// From 0xE0000000 up the memory map is execute-never: a fetch there faults.
constexpr std::uint32_t kSystemRegion = 0xE0000000;

// The six values the core takes as an exception return; any other is an INVPC UsageFault.
constexpr bool is_exc_return(std::uint32_t value) {
  return (value | kExcReturnBasicFrame | kExcReturnThread | kExcReturnProcessStack) == 0xFFFFFFFD &&
         ((value & kExcReturnThread) != 0 || (value & kExcReturnProcessStack) == 0);
}

// "thread mode, main stack, extended frame (S0-S15, FPSCR)": what an EXC_RETURN value asks for.
inline std::string exc_return_meaning(std::uint32_t value) {
  std::string text = (value & kExcReturnThread) != 0 ? "thread mode, " : "handler mode, ";
  text += (value & kExcReturnProcessStack) != 0 ? "process stack, " : "main stack, ";
  text += (value & kExcReturnBasicFrame) != 0 ? "basic frame" : "extended frame (S0-S15, FPSCR)";
  return text;
}

// The first halfword of a 32-bit Thumb instruction.
constexpr bool is_32bit_prefix(std::uint16_t halfword) { return (halfword >> 11) >= 0x1D; }

// A coprocessor instruction (first halfword 111x 11xx) for CP10 or CP11: an FPU instruction.
constexpr bool is_fp_instruction(std::uint16_t first, std::uint16_t second) {
  return (first & 0xEC00) == 0xEC00 && ((second >> 8) & 0xE) == 0xA;
}

// Addresses in fault lines and exception messages.
inline std::string hex32(std::uint32_t value) { return hex(value, 8, HexLetters::lower); }

}  // namespace corvane::sim::detail
