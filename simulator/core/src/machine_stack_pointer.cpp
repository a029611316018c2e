// SP[1:0] do not exist on the device: the stack pointer is word-aligned, and a write of a value
// with those bits set stores it without them. The engine keeps them, so the instructions of the
// image that write SP from a register are found at load (at every halfword, so that none is
// missed; a literal that looks like one only costs a hook that finds SP aligned), and a code hook
// on the instruction after each drops them before anything uses SP. Writes from an immediate
// (`sub sp, #8`) keep SP aligned and are not looked at.
//
// Any code hook in the engine slows every translated block, so the hooks are put in only for the
// slice of the run in which a block holding such a write runs: the block hook sees the block
// (its decoded flags say so), the run loop then adds the hooks and drops the block's translation,
// and takes them out again as soon as one has run.
#include <unicorn/unicorn.h>

#include <algorithm>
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

void drop_stack_pointer_low_bits(uc_engine* uc) {
  std::uint32_t sp = 0;
  uc_reg_read(uc, UC_ARM_REG_SP, &sp);
  if ((sp & 3u) == 0) return;
  sp &= ~3u;
  uc_reg_write(uc, UC_ARM_REG_SP, &sp);
}

}  // namespace

struct MachineStackPointerHooks {
  static void drop_low_bits(uc_engine* uc, std::uint64_t, std::uint32_t, void* user) {
    drop_stack_pointer_low_bits(uc);
    // Done with it: end the slice at the next block, so the run loop takes the hooks out again.
    auto* m = static_cast<Machine*>(user);
    m->stop_engine_ = true;
    m->attention_ = true;
  }
};

void Machine::find_stack_pointer_writes() {
  sp_writes_.clear();
  if (!image_) return;
  for (const ElfImage::Segment& segment : image_->segments()) {
    const std::vector<std::uint8_t>& bytes = segment.bytes;
    for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2) {
      const auto first = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
      const auto second = at + 4 <= bytes.size()
                              ? static_cast<std::uint16_t>(bytes[at + 2] | bytes[at + 3] << 8)
                              : std::uint16_t{0};
      if (const unsigned length = stack_pointer_write_length(first, second); length != 0) {
        const std::uint32_t write = segment.load_address + static_cast<std::uint32_t>(at);
        sp_writes_.push_back({write, write + length});
      }
    }
  }
  std::sort(sp_writes_.begin(), sp_writes_.end(),
            [](const StackPointerWrite& a, const StackPointerWrite& b) { return a.write < b.write; });
}

bool Machine::writes_stack_pointer(std::uint32_t address, std::uint32_t size) const {
  // A write inside the block, or one just before it: the block hook then finds SP as it was written.
  const std::uint32_t begin = memory_.at_flash_base(address);
  const auto first =
      std::lower_bound(sp_writes_.begin(), sp_writes_.end(), begin - std::min(begin, 4u),
                       [](const StackPointerWrite& w, std::uint32_t a) { return w.write < a; });
  for (auto w = first; w != sp_writes_.end() && w->write < begin + size; ++w) {
    if (w->next >= begin) return true;
  }
  return false;
}

bool Machine::stack_pointer_block(std::uint32_t address, std::uint32_t size) {
  // SP as the instruction before the block left it; then hooks for writes inside the block whose
  // next instruction is in it too (a write that ends the block is seen by the next block's hook).
  drop_stack_pointer_low_bits(uc_);
  if (stack_pointer_hooks_armed_for(address)) return false;
  const std::uint32_t begin = memory_.at_flash_base(address);
  for (auto w = std::lower_bound(sp_writes_.begin(), sp_writes_.end(), begin,
                                 [](const StackPointerWrite&s, std::uint32_t a) { return s.write < a; });
       w != sp_writes_.end() && w->write < begin + size; ++w) {
    if (w->next < begin + size) {
      sp_hooks_.wanted = std::pair{address, size};
      return true;
    }
  }
  return false;
}

bool Machine::stack_pointer_hooks_armed_for(std::uint32_t address) const {
  return sp_hooks_.armed && sp_hooks_.armed->first == address;
}

void Machine::arm_stack_pointer_hooks() {
  if (sp_hooks_.armed) disarm_stack_pointer_hooks();
  const auto [address, size] = *sp_hooks_.wanted;
  sp_hooks_.wanted.reset();
  const std::uint32_t begin = memory_.at_flash_base(address);
  const std::uint32_t end = address + size;
  for (auto w = std::lower_bound(sp_writes_.begin(), sp_writes_.end(), begin,
                                 [](const StackPointerWrite&s, std::uint32_t a) { return s.write < a; });
       w != sp_writes_.end() && w->write < begin + size; ++w) {
    if (w->next >= begin + size) continue;                 // the next block's hook sees it
    const std::uint32_t next = w->next - begin + address;  // where the engine runs it
    uc_hook handle = 0;
    if (uc_hook_add(uc_, &handle, UC_HOOK_CODE,
                    reinterpret_cast<void*>(&MachineStackPointerHooks::drop_low_bits), this, next,
                    next) != UC_ERR_OK) {
      throw std::runtime_error("stack pointer hook");
    }
    sp_hooks_.handles.push_back(handle);
  }
  sp_hooks_.armed = std::pair{address, end - address};
  flush_translations(address, end - address);
}

void Machine::disarm_stack_pointer_hooks() {
  for (const std::size_t handle : sp_hooks_.handles) uc_hook_del(uc_, handle);
  sp_hooks_.handles.clear();
  const auto [address, size] = *sp_hooks_.armed;
  sp_hooks_.armed.reset();
  flush_translations(address, size);
}

}  // namespace corvane::sim
