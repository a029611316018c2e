// Debugger support for the machine: a per-instruction hook, installed only while a breakpoint, a
// watchpoint or a step needs it (it slows the core down), stops the engine before the instruction
// concerned. Like the block hook's stops (docs/unicorn-cortex-m.md), the engine's PC is not trusted
// after such a stop: the run loop puts the hook's address back (resume_pc_).
#include "corvane/sim/core/machine.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>

namespace corvane::sim {

namespace {

constexpr std::size_t kMaxWatchpoints = 4;  // as many as the Cortex-M4's DWT comparators

}  // namespace

struct MachineDebugHooks {
  static void code(uc_engine* uc, std::uint64_t address, std::uint32_t, void* user) {
    auto* m = static_cast<Machine*>(user);
    auto at = static_cast<std::uint32_t>(address);
    using Reason = Machine::DebugStop::Reason;
    const bool first_of_run = m->debug_run_fresh_;
    m->debug_run_fresh_ = false;
    Machine::DebugStop stop;
    std::uint32_t stop_at = at;
    if (m->watch_hit_) {
      stop = *m->watch_hit_;
      stop_at = m->rewind_watched_access(at);
    } else if (m->step_limit_ != 0 && m->steps_done_ >= m->step_limit_) {
      stop.reason = Reason::step;
    } else if (std::find(m->breakpoints_.begin(), m->breakpoints_.end(), at) != m->breakpoints_.end()) {
      stop.reason = Reason::breakpoint;
    } else {
      ++m->steps_done_;
      if (!m->watchpoints_.empty()) m->watch_undo_ = {at, !first_of_run, m->core_state()};
      return;
    }
    stop.address = stop_at;
    at = stop_at;
    m->watch_hit_.reset();
    m->debug_stop_ = stop;
    m->resume_pc_ = at;
    m->stop_requested_ = true;
    m->attention_ = true;
    uc_emu_stop(uc);
  }

  static void watch(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* user) {
    auto* binding = static_cast<std::pair<Machine*, std::size_t>*>(user);
    Machine* m = binding->first;
    const auto found = std::find_if(m->watchpoints_.begin(), m->watchpoints_.end(),
                                    [&](const Machine::Watchpoint& w) { return w.hook == binding->second; });
    if (found == m->watchpoints_.end() || m->watch_hit_) return;
    const auto at = static_cast<std::uint32_t>(address);
    // The hook's range reaches 3 bytes below the watched one; only an overlapping access counts.
    if (std::uint64_t{at} + static_cast<std::uint32_t>(size) <= found->address ||
        at >= std::uint64_t{found->address} + found->length)
      return;
    const bool write = type == UC_MEM_WRITE;
    if ((found->kind == Machine::WatchKind::write && !write) ||
        (found->kind == Machine::WatchKind::read && write))
      return;
    Machine::DebugStop stop;
    stop.reason = Machine::DebugStop::Reason::watchpoint;
    stop.watch = found->kind;
    stop.data_address = std::max(at, found->address);
    m->watch_hit_ = stop;
  }
};

void Machine::start_erased() {
  if (started_) throw std::logic_error("Machine::start_erased: already started");
  install_hooks();
  started_ = true;
  fill_ram();  // RAM holds the power-on pattern whether or not an image came with the board
  reset();
}

void Machine::flush_translations(std::uint32_t address, std::uint32_t size) {
  // Hooks and code are compiled into translated blocks: drop the ones that may be stale.
  const std::uint64_t end = std::uint64_t{address} + size;
  uc_ctl_remove_cache(uc_, std::uint64_t{address}, end);
  if (const auto offset = memory_.flash_offset(address)) {
    // The same bytes at the flash's other address.
    const std::uint32_t other = memory_.at_flash_base(address) == address ? memory_.flash_alias + *offset
                                                                          : memory_.flash_base + *offset;
    uc_ctl_remove_cache(uc_, std::uint64_t{other}, std::uint64_t{other} + size);
    blocks_.forget(address, size);
  }
}

void Machine::update_debug_hooks() {
  const bool needed = !breakpoints_.empty() || !watchpoints_.empty() || step_limit_ != 0;
  if (needed == (code_hook_ != 0)) return;
  if (needed) {
    uc_hook handle = 0;
    if (uc_hook_add(uc_, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(&MachineDebugHooks::code), this, 1,
                    0) != UC_ERR_OK)
      return;
    code_hook_ = handle;
  } else {
    uc_hook_del(uc_, code_hook_);
    code_hook_ = 0;
  }
  flush_translations(memory_.flash_base, memory_.flash_size);
  uc_ctl_remove_cache(uc_, std::uint64_t{memory_.sram1_base},
                      std::uint64_t{memory_.sram1_base} + memory_.sram1_size);
}

std::uint32_t Machine::rewind_watched_access(std::uint32_t next) {
  // GDB expects a watchpoint to stop before the access (it steps over the instruction itself, then
  // shows the new value), so the core goes back to the instruction that made it: its registers as
  // they were before it. Going back is sound when it ran alone and was followed straight by the
  // next instruction (2 or 4 bytes on; no exception entry between) and it was not the first of
  // the run (that one is what GDB steps over). Running it again writes the same values again.
  const WatchUndo& undo = watch_undo_;
  const bool next_in_line = next - undo.pc == 2 || next - undo.pc == 4;
  if (!undo.rewindable || !next_in_line) return next;
  // core_state(): r0-r12, sp, lr, then xpsr.
  for (std::size_t i = 0; i + 1 < undo.registers.size(); ++i)
    set_reg(core_registers()[i].engine_id, undo.registers[i]);
  set_reg(core_register_info(CoreRegister::xpsr).engine_id, undo.registers.back());
  return undo.pc;
}

RunOutcome Machine::run_debug(SimTime limit, std::uint64_t steps) {
  debug_stop_ = DebugStop{};
  debug_run_fresh_ = true;
  watch_undo_ = {};
  watch_hit_.reset();
  step_limit_ = steps;
  steps_done_ = 0;
  update_debug_hooks();
  const RunOutcome outcome = run_until({}, limit);
  step_limit_ = 0;
  return outcome;
}

void Machine::add_breakpoint(std::uint32_t address) {
  address &= ~1u;
  if (std::find(breakpoints_.begin(), breakpoints_.end(), address) == breakpoints_.end())
    breakpoints_.push_back(address);
  update_debug_hooks();
}

void Machine::remove_breakpoint(std::uint32_t address) {
  address &= ~1u;
  std::erase(breakpoints_, address);
  update_debug_hooks();
}

bool Machine::add_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
  const bool ram = memory_.ram_holds(address, length);
  if (!ram || length == 0 || watchpoints_.size() >= kMaxWatchpoints) return false;
  auto binding = std::make_unique<std::pair<Machine*, std::size_t>>(this, 0);
  uc_hook handle = 0;
  const int types = kind == WatchKind::write  ? UC_HOOK_MEM_WRITE
                    : kind == WatchKind::read ? UC_HOOK_MEM_READ
                                              : UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE;
  if (uc_hook_add(uc_, &handle, types, reinterpret_cast<void*>(&MachineDebugHooks::watch), binding.get(),
                  std::uint64_t{address > 3 ? address - 3 : 0},
                  std::uint64_t{address} + length - 1) != UC_ERR_OK)
    return false;
  binding->second = handle;
  watch_bindings_.push_back(std::move(binding));
  watchpoints_.push_back(Watchpoint{kind, address, length, handle});
  update_debug_hooks();
  uc_ctl_remove_cache(uc_, std::uint64_t{memory_.flash_base},
                      std::uint64_t{memory_.flash_base} + memory_.flash_size);
  uc_ctl_remove_cache(uc_, std::uint64_t{memory_.flash_alias},
                      std::uint64_t{memory_.flash_alias} + memory_.flash_size);
  return true;
}

bool Machine::remove_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
  const auto found = std::find_if(watchpoints_.begin(), watchpoints_.end(), [&](const Watchpoint& w) {
    return w.kind == kind && w.address == address && w.length == length;
  });
  if (found == watchpoints_.end()) return false;
  uc_hook_del(uc_, found->hook);
  std::erase_if(watch_bindings_, [&](const auto& b) { return b->second == found->hook; });
  watchpoints_.erase(found);
  update_debug_hooks();
  uc_ctl_remove_cache(uc_, std::uint64_t{memory_.flash_base},
                      std::uint64_t{memory_.flash_base} + memory_.flash_size);
  uc_ctl_remove_cache(uc_, std::uint64_t{memory_.flash_alias},
                      std::uint64_t{memory_.flash_alias} + memory_.flash_size);
  return true;
}

std::uint64_t Machine::core_register(CoreRegister r) const {
  const CoreRegisterInfo& info = core_register_info(r);
  const int id = info.engine_id;
  if (info.bits == 64) {
    std::uint64_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
  }
  return reg(id);
}

void Machine::set_core_register(CoreRegister r, std::uint64_t value) {
  const CoreRegisterInfo& info = core_register_info(r);
  const int id = info.engine_id;
  if (info.bits == 64) {
    uc_reg_write(uc_, id, &value);
    return;
  }
  // The core stays in Thumb state whatever the debugger writes.
  if (r == CoreRegister::pc) value |= 1u;
  set_reg(id, static_cast<std::uint32_t>(value));
}

bool Machine::debug_read(std::uint32_t address, std::uint8_t* out, std::uint32_t size) const {
  for (std::uint32_t done = 0; done < size;) {
    const std::uint32_t at = address + done;
    if (std::uint64_t{at} < address) return false;  // wrapped around
    const auto binding = std::find_if(bindings_.begin(), bindings_.end(),
                                      [&](const auto& b) { return at - b->base < b->size; });
    if (binding != bindings_.end()) {
      // A peripheral: whole aligned words, without the side effects of a CPU read.
      const std::uint32_t offset = at - (*binding)->base;
      const std::uint32_t word = (*binding)->device->peek(offset & ~3u, 4);
      const std::uint32_t take = std::min(size - done, 4 - (offset & 3u));
      for (std::uint32_t i = 0; i < take; ++i)
        out[done + i] = static_cast<std::uint8_t>(word >> (8 * ((offset & 3u) + i)));
      done += take;
      continue;
    }
    if (at >= 0x40000000u) return false;  // peripheral space no model claims, or beyond
    if (uc_mem_read(uc_, at, out + done, 1) != UC_ERR_OK) return false;
    ++done;
  }
  return true;
}

bool Machine::debug_write(std::uint32_t address, const std::uint8_t* data, std::uint32_t size) {
  if (memory_.flash_holds(address, size)) {
    std::memcpy(flash_ + (address - memory_.flash_base), data, size);
    flush_translations(address, size);
    return true;
  }
  const auto binding = std::find_if(bindings_.begin(), bindings_.end(),
                                    [&](const auto& b) { return address - b->base < b->size; });
  if (binding != bindings_.end()) {
    const std::uint32_t offset = address - (*binding)->base;
    if (size == 4 && (offset & 3u) == 0) {
      std::uint32_t word = 0;
      std::memcpy(&word, data, 4);
      (*binding)->device->write(offset, word, 4);
      return true;
    }
    for (std::uint32_t i = 0; i < size; ++i) {
      if (offset + i >= (*binding)->size) return false;
      (*binding)->device->write(offset + i, data[i], 1);
    }
    return true;
  }
  const bool ram = memory_.ram_holds(address, size);
  return ram && uc_mem_write(uc_, address, data, size) == UC_ERR_OK;
}

bool Machine::erase_flash(std::uint32_t address, std::uint32_t size) {
  if (!memory_.flash_holds(address, size)) return false;
  std::memset(flash_ + (address - memory_.flash_base), 0xFF, size);
  flush_translations(address, size);
  return true;
}

}  // namespace corvane::sim
