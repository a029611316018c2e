// SP[1:0] do not exist on the device: the stack pointer is word-aligned, and a write of a value
// with those bits set stores it without them. The engine keeps them, so every instruction of the
// image that writes SP from a register gets a code hook on the instruction after it, which drops
// them before anything uses SP. Found by a scan of the image at load (at every halfword, so that
// no instruction is missed; a literal that looks like one only costs a hook that finds SP
// aligned). Writes from an immediate (`sub sp, #8`) keep SP aligned and are not hooked.
#include <unicorn/unicorn.h>

#include <set>
#include <stdexcept>

#include "corvane/sim/core/machine.hpp"

namespace corvane::sim {
namespace {

// The length of the instruction at `first`, `second` when it writes SP from a register or from
// memory, else 0.
unsigned stack_pointer_write_length(std::uint16_t first, std::uint16_t second) {
  constexpr std::uint16_t kSp = 0xD;
  if ((first & 0xFF87) == 0x4685 || (first & 0xFF87) == 0x4485) return 2;  // mov sp, Rm; add sp, Rm
  if ((first & 0xFFF0) == 0xF380 && (second == 0x8808 || second == 0x8809)) return 4;  // msr msp|psp, Rn
  // Data processing (shifted register) with Rd = SP: mov.w, add.w, sub.w, orr.w ... sp, Rn, Rm.
  if ((first & 0xFE00) == 0xEA00 && ((second >> 8) & 0xF) == kSp) return 4;
  // ldr.w sp, [Rn, ...]
  if (((first & 0xFFF0) == 0xF8D0 || (first & 0xFFF0) == 0xF850) && (second >> 12) == kSp) return 4;
  return 0;
}

void drop_stack_pointer_low_bits(uc_engine* uc, std::uint64_t, std::uint32_t, void*) {
  std::uint32_t sp = 0;
  uc_reg_read(uc, UC_ARM_REG_SP, &sp);
  if ((sp & 3u) == 0) return;
  sp &= ~3u;
  uc_reg_write(uc, UC_ARM_REG_SP, &sp);
}

}  // namespace

void Machine::install_stack_pointer_hooks() {
  std::set<std::uint32_t> after_writes;
  for (const ElfImage::Segment& segment : image_->segments()) {
    const std::vector<std::uint8_t>& bytes = segment.bytes;
    for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2) {
      const auto first = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
      const auto second = at + 4 <= bytes.size()
                              ? static_cast<std::uint16_t>(bytes[at + 2] | bytes[at + 3] << 8)
                              : std::uint16_t{0};
      if (const unsigned length = stack_pointer_write_length(first, second); length != 0) {
        after_writes.insert(segment.load_address + static_cast<std::uint32_t>(at) + length);
      }
    }
  }
  for (const std::uint32_t address : after_writes) {
    uc_hook handle;
    if (uc_hook_add(uc_, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(&drop_stack_pointer_low_bits),
                    nullptr, address, address) != UC_ERR_OK) {
      throw std::runtime_error("stack pointer hook");
    }
  }
}

}  // namespace corvane::sim
