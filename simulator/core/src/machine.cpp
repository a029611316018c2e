#include "corvane/sim/core/machine.hpp"

#include "exception_frame.hpp"

#include <unicorn/unicorn.h>

#include "corvane/sim/core/fault_text.hpp"
#include "corvane/sim/time_format.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace corvane::sim {

using detail::hex32;
using detail::is_32bit_prefix;
using detail::is_fp_instruction;
using detail::kExcReturnMin;
using detail::kXpsrThumb;

namespace {

constexpr std::uint32_t kPeripheralPage = 0x400;  // the engine maps in 1 KB pages
constexpr std::uint64_t kNeverAddress = 0xFFFFFFFE;
// Instructions per engine run; always a limit (docs/unicorn-cortex-m.md), never reached in practice
// because the block hook stops the engine at every deadline.
constexpr std::size_t kSliceInstructions = 200'000'000;
constexpr std::uint16_t kInsnWfi = 0xBF30;
constexpr std::uint16_t kInsnWfe = 0xBF20;
constexpr std::uint16_t kInsnYield = 0xBF10;
constexpr std::uint32_t kDefaultHclk = 4'000'000;

// Engine exception numbers given to the interrupt hook (QEMU's EXCP_*).
constexpr std::uint32_t kIntrSvc = 2;
constexpr std::uint32_t kIntrPrefetchAbort = 3;
constexpr std::uint32_t kIntrBreakpoint = 7;
constexpr std::uint32_t kIntrExceptionExit = 8;
constexpr std::uint32_t kIntrNoCoprocessor = 17;
constexpr std::uint32_t kIntrInvalidState = 18;

constexpr const char* kTrapHandlers[] = {"HardFault_Handler", "MemManage_Handler", "BusFault_Handler",
                                         "UsageFault_Handler", "Default_Handler"};

void check(uc_err error, const char* what) {
  if (error != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(error));
}

}  // namespace

// The engine's callbacks, with access to the machine's state.
struct MachineHooks {
  static void block(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
    auto* m = static_cast<Machine*>(user);
    const auto block = m->block_info(static_cast<std::uint32_t>(address), size);
    // The engine's FPU is always on: a block with FP instructions checks CPACR as the device would.
    if (block.fp && (m->scb_.cpacr() & Scb::kCpacrMask) != Scb::kCpacrMask &&
        m->coprocessor_denied(static_cast<std::uint32_t>(address), block)) {
      return;
    }
    if (address == m->stop_address_) m->request_stop();
    if ((m->attention_ || block.marked || m->scheduler_.now() >= m->deadline_) &&
        m->block_boundary(static_cast<std::uint32_t>(address), block)) {
      return;
    }
    m->instructions_ += block.instructions;
    m->scheduler_.set_now(m->scheduler_.now() + block.instructions * m->ps_per_cycle_);
  }

  static std::uint64_t mmio_read(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
    auto* binding = static_cast<Machine::RegionBinding*>(user);
    Machine* m = binding->machine;
    if (m->scheduler_.ready_hint()) m->scheduler_.clear_ready_hint();
    const std::uint32_t value = binding->device->read(static_cast<std::uint32_t>(offset), size);
    if (m->diagnostics_.enabled(TraceCategory::mmio)) m->trace_access(*binding, offset, "->", value, size);
    if (const auto ready = m->scheduler_.ready_hint()) {
      m->note_poll(*ready);
    } else {
      m->note_plain_read(*binding, static_cast<std::uint32_t>(offset), value);
    }
    m->after_access();
    return value;
  }

  static void mmio_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
    auto* binding = static_cast<Machine::RegionBinding*>(user);
    Machine* m = binding->machine;
    if (m->diagnostics_.enabled(TraceCategory::mmio)) m->trace_access(*binding, offset, "<-", value, size);
    binding->device->write(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(value), size);
    m->loops_.written();
    m->clock_dirty_ = true;
    m->attention_ = true;
    m->after_access();
  }

  static void interrupt(uc_engine* uc, std::uint32_t intno, void* user) {
    auto* m = static_cast<Machine*>(user);
    const std::uint32_t pc = m->reg(UC_ARM_REG_PC);
    if ((intno == kIntrPrefetchAbort || intno == kIntrExceptionExit) && pc >= kExcReturnMin) {
      m->return_from_exception(pc | 1u);
      m->event_register_ = true;
      return;
    }
    switch (intno) {
      case kIntrSvc:
        m->nvic_.pend(exception::kSvCall);
        m->attention_ = true;
        return;
      case kIntrBreakpoint:
        m->fatal_at("breakpoint instruction (bkpt)", pc, pc);
        break;
      case kIntrNoCoprocessor:
        m->fatal_at("coprocessor instruction (NOCP UsageFault): no coprocessor, or the FPU's is not enabled",
                    pc, pc);
        break;
      case kIntrInvalidState:
        m->fatal_at("invalid state (INVSTATE UsageFault): a branch or return to an even address", pc, pc);
        break;
      case kIntrPrefetchAbort:
        m->fatal_at("instruction fetch fault", pc, pc);
        break;
      default:
        m->fatal_at("unexpected CPU exception " + std::to_string(intno), pc, pc);
        break;
    }
    m->attention_ = true;
    uc_emu_stop(uc);
  }

  static bool invalid_memory(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                             std::int64_t value, void* user) {
    auto* m = static_cast<Machine*>(user);
    const auto at = static_cast<std::uint32_t>(address);
    // RAM is read-only to the core only on the pages that hold a write guard (machine_ram.cpp).
    if (type == UC_MEM_WRITE_PROT && m->ram_host(at, 1) != nullptr) {
      m->store_to_guarded_page(at, static_cast<unsigned>(size), static_cast<std::uint64_t>(value));
      return true;
    }
    if (!m->memory_fault_) m->memory_fault_ = Machine::MemoryFault{type, at};
    return false;
  }
};

Machine::Machine(const CoreConfig& config, std::ostream* diagnostics_sink)
    : memory_(config.memory),
      diagnostics_(diagnostics_sink),
      nvic_(diagnostics_, config.interrupt_names),
      scb_(nvic_, diagnostics_),
      systick_(std::make_unique<SysTick>(scheduler_, bus_clock_, nvic_, diagnostics_)),
      scs_(std::make_unique<SystemControlSpace>(*systick_, nvic_, scb_, diagnostics_)),
      blocks_(config.memory) {
  diagnostics_.set_clock([this] { return scheduler_.now(); });
  diagnostics_.set_pc_source([this] { return fatal_pc_ ? *fatal_pc_ : reg(UC_ARM_REG_PC); });
  diagnostics_.set_function_namer([this](std::uint32_t address) {
    const std::string_view name = image_ ? image_->symbol_at(address) : std::string_view();
    return name.empty() ? std::string() : ElfImage::demangle(name);
  });
  scb_.on_reset_request(
      [this] { fatal_at("system reset requested (SYSRESETREQ)", 0xE000ED0C, reg(UC_ARM_REG_PC)); });

  check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "uc_open");
  // A real M4: MCLASS mode would give an M33 whatever the model (docs/unicorn-cortex-m.md).
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "uc_ctl_set_cpu_model");
  map_memory();
}

Machine::~Machine() {
  if (uc_ != nullptr) uc_close(uc_);
  std::free(flash_);
  std::free(sram1_);
  std::free(sram2_);
}

void Machine::map_memory() {
  flash_ = static_cast<std::uint8_t*>(std::aligned_alloc(4096, memory_.flash_size));
  if (flash_ == nullptr) throw std::bad_alloc();
  std::memset(flash_, 0xFF, memory_.flash_size);  // erased flash
  // Flash is read-only to the core; the boot mapping at 0 shows the same bytes.
  check(uc_mem_map_ptr(uc_, memory_.flash_base, memory_.flash_size, UC_PROT_READ | UC_PROT_EXEC, flash_),
        "map flash");
  check(uc_mem_map_ptr(uc_, memory_.flash_alias, memory_.flash_size, UC_PROT_READ | UC_PROT_EXEC, flash_),
        "map flash alias");
  map_ram();
  map_device(SystemControlSpace::kBase, SystemControlSpace::kSize, scs_.get());
}

void Machine::attach_bus(Bus& bus) {
  if (bus_ != nullptr || started_) throw std::logic_error("Machine::attach_bus: once, before the image");
  bus_ = &bus;
  bus_clock_.bus = &bus;
  for (const MappedRegion& region : bus.regions()) map_device(region.base, region.size, region.device);
}

void Machine::map_device(std::uint32_t base, std::uint32_t size, MmioDevice* device) {
  const std::uint32_t mapped = (size + kPeripheralPage - 1) & ~(kPeripheralPage - 1);
  bindings_.push_back(std::make_unique<RegionBinding>(RegionBinding{this, device, base, size}));
  RegionBinding* binding = bindings_.back().get();
  check(uc_mmio_map(uc_, base, mapped, &MachineHooks::mmio_read, binding, &MachineHooks::mmio_write, binding),
        "map peripheral");
}

void Machine::install_hooks() {
  uc_hook handle;
  // Every hook goes in before the first run: hooks are compiled into translated blocks.
  check(uc_hook_add(uc_, &handle, UC_HOOK_BLOCK, reinterpret_cast<void*>(&MachineHooks::block), this, 1, 0),
        "block hook");
  check(
      uc_hook_add(uc_, &handle, UC_HOOK_INTR, reinterpret_cast<void*>(&MachineHooks::interrupt), this, 1, 0),
      "interrupt hook");
  check(uc_hook_add(uc_, &handle, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&MachineHooks::invalid_memory),
                    this, 1, 0),
        "memory fault hook");
  find_stack_pointer_writes();
  // The write guards are read-only pages, not memory hooks (machine_ram.cpp).
  if (guards_.high > guards_.low || !guards_.stray.empty()) map_ram();
}

void Machine::load(const std::string& image_path) {
  if (image_ || started_) throw std::logic_error("Machine::load: an image is already loaded");
  ElfImage image = ElfImage::load(image_path);
  check_segments(image.path(), image.segments(), memory_);
  for (const ElfImage::Segment& segment : image.segments()) {
    if (memory_.flash_holds(segment.load_address, segment.bytes.size())) {
      std::memcpy(flash_ + (segment.load_address - memory_.flash_base), segment.bytes.data(),
                  segment.bytes.size());
    } else if (uc_mem_write(uc_, segment.load_address, segment.bytes.data(), segment.bytes.size()) !=
               UC_ERR_OK) {
      throw ImageError(image_path + ": a loadable segment at " + hex32(segment.load_address) +
                       " lies outside flash and RAM");
    }
  }
  const std::uint32_t reset_vector = read_word(memory_.flash_base + 4);
  if ((reset_vector & 1u) == 0 || reset_vector < memory_.flash_base ||
      reset_vector >= memory_.flash_base + memory_.flash_size) {
    throw ImageError(image_path + ": the reset vector " + hex32(reset_vector) +
                     " is not a Thumb address in flash");
  }
  for (const char* name : kTrapHandlers) {
    if (const auto address = image.symbol_address(name)) trap_handlers_.emplace(*address, name);
  }
  find_ram_layout(image);
  image_ = std::move(image);
  install_hooks();
  started_ = true;
  power_on(ram_seed_);
}

void Machine::find_ram_layout(const ElfImage& image) {
  const std::optional<RamLayout> layout =
      corvane::sim::ram_layout(layout_symbols(image), read_word(memory_.flash_base), memory_);
  if (!layout) {
    diagnostics_.info(
        "image",
        "the image defines no _end, ._user_heap_stack or _ebss: stack overflow into the heap reservation "
        "goes undetected");
    return;
  }
  ram_ = *layout;
  const bool uses_sram2 = std::any_of(image.segments().begin(), image.segments().end(),
                                      [this](const auto& s) { return memory_.in_sram2(s.load_address); });
  guards_ = write_guards(ram_, memory_, strict_ram_writes_, uses_sram2);
}

std::uint32_t Machine::ram_pattern_word(std::uint64_t seed, std::uint32_t address) {
  // splitmix64 of the seed and the address: cheap, and every word differs from its neighbours.
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (std::uint64_t{address} + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  const auto word = static_cast<std::uint32_t>(z ^ (z >> 31));
  return word != 0 ? word : 0xA5A5A5A5u;
}

void Machine::power_on(std::optional<std::uint64_t> ram_seed) {
  if (!image_) throw std::logic_error("Machine::power_on: no image loaded");
  scheduler_.restart();
  diagnostics_.clear_fatal();
  ram_seed_ = ram_seed;
  fill_ram();
  instructions_ = 0;
  entries_ = {};
  skip_to_.reset();
  resume_pc_.reset();
  memory_fault_.reset();
  stop_requested_ = stop_engine_ = false;
  loops_.reset();
  stuck_.reset();
  event_register_ = false;
  sleepless_wfe_.reset();
  storm_.reset();
  // Segments loaded straight into RAM (none in a normal image) are there at power-on as well.
  for (const ElfImage::Segment& segment : image_->segments()) {
    if (!memory_.flash_holds(segment.load_address, segment.bytes.size()))
      uc_mem_write(uc_, segment.load_address, segment.bytes.data(), segment.bytes.size());
  }
  reset();
}

void Machine::stop_at(std::optional<std::uint32_t> address) {
  stop_address_ = address ? std::uint64_t{*address & ~1u} : kNoStopAddress;
}

void Machine::reset() {
  if (bus_ != nullptr) bus_->reset();
  scs_->reset();
  for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r) set_reg(r, 0);
  set_reg(UC_ARM_REG_XPSR, kXpsrThumb);
  set_reg(UC_ARM_REG_PRIMASK, 0);
  set_reg(UC_ARM_REG_BASEPRI, 0);
  set_reg(UC_ARM_REG_CONTROL, 0);
  set_reg(UC_ARM_REG_LR, 0xFFFFFFFF);
  // The core reads the initial main stack pointer and the reset vector through the boot mapping.
  // SP[1:0] do not exist: the word-aligned stack pointer ignores them.
  set_reg(UC_ARM_REG_SP, read_word(memory_.flash_base) & ~3u);
  set_reg(UC_ARM_REG_PC, read_word(memory_.flash_base + 4));
  skip_to_.reset();  // a reset wakes a sleeping core
  if (sleeping_) end_sleep();
  clock_dirty_ = true;
}

std::uint32_t Machine::reg(int id) const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, id, &value);
  return value;
}

void Machine::set_reg(int id, std::uint32_t value) { uc_reg_write(uc_, id, &value); }

std::uint32_t Machine::pc() const { return reg(UC_ARM_REG_PC); }

std::uint32_t Machine::read_word(std::uint32_t address) const {
  std::uint32_t value = 0;
  if (uc_mem_read(uc_, address, &value, sizeof value) != UC_ERR_OK) return 0;
  return value;
}

bool Machine::read_memory(std::uint32_t address, void* out, std::size_t size) const {
  return uc_mem_read(uc_, address, out, size) == UC_ERR_OK;
}

bool Machine::write_word(std::uint32_t address, std::uint32_t value) {
  if (!memory_.ram_holds(address, sizeof value)) return false;
  return uc_mem_write(uc_, address, &value, sizeof value) == UC_ERR_OK;
}

std::uint16_t Machine::halfword(std::uint32_t address) const {
  if (const auto offset = memory_.flash_offset(address); offset && *offset + 1 < memory_.flash_size)
    return static_cast<std::uint16_t>(flash_[*offset] | flash_[*offset + 1] << 8);
  std::uint16_t value = 0;
  if (uc_mem_read(uc_, address, &value, sizeof value) != UC_ERR_OK) return 0;
  return value;
}

BlockInfo Machine::block_info(std::uint32_t address, std::uint32_t size) {
  return blocks_.get(address, size, [this](std::uint32_t at, std::uint32_t bytes) {
    return decode_block(
        at, bytes, [this](std::uint32_t a) { return halfword(a); }, writes_stack_pointer(at, bytes));
  });
}

void Machine::refresh_deadline() { deadline_ = std::min(scheduler_.next_deadline_or(run_end_), run_end_); }

void Machine::refresh_clock() {
  clock_dirty_ = false;
  std::uint32_t hz = bus_clock_.hclk_hz();
  if (hz == 0) hz = kDefaultHclk;
  ps_per_cycle_ = kSecond / hz;
}

void Machine::after_access() {
  refresh_deadline();
  // A register access that raised an interrupt or failed fatally: look at the next boundary.
  if (diagnostics_.fatal_condition() || nvic_.requests() != seen_requests_) attention_ = true;
}

void Machine::note_poll(SimTime ready) {
  // The same instruction polling a status that cannot change before `ready`: a busy-wait. The
  // second such read in a row moves time on to `ready` at the next block boundary.
  if (loops_.timed_poll(reg(UC_ARM_REG_PC))) {
    skip_to_ = ready;
    attention_ = true;
  }
}

bool Machine::block_boundary(std::uint32_t address, const BlockInfo& block) {
  attention_ = false;
  seen_requests_ = nvic_.requests();
  if (block.sends_event) event_register_ = true;  // set as the block starts: only a wfe looks at it
  if (block.writes_sp && stack_pointer_block(address, block.size)) {
    // Run the block again once the run loop has put the hooks in and dropped its translation.
    resume_pc_ = address;
    uc_emu_stop(uc_);
    return true;
  }
  if (clock_dirty_) refresh_clock();
  if (skip_to_) {
    const SimTime target = std::min(*skip_to_, deadline_);
    // The end of a run is no event: a skip it cuts short goes on in the next run, so that a run
    // in slices (--realtime) leaves the same times as one run.
    const auto next = scheduler_.next_deadline();
    const bool cut_by_run_end = target < *skip_to_ && target == run_end_ && (!next || *next > run_end_);
    if (!cut_by_run_end) skip_to_.reset();
    scheduler_.set_now(target);
    if (sleeping_ && !skip_to_) end_sleep();
  }
  if (block.spin) {
    const auto trap = trap_handlers_.find(address);
    if (trap != trap_handlers_.end() || nvic_.current() == exception::kHardFault) {
      fatal_at("endless loop in " + describe(address), address, address);
    } else if (!exception_ready()) {
      scheduler_.set_now(deadline_);  // `b .` in thread mode or a handler: idle to the next event
    }
  }
  if (scheduler_.now() >= deadline_) {
    scheduler_.run_due();
    refresh_deadline();
  }
  const bool stop = diagnostics_.fatal_condition() || stop_requested_ || stop_engine_ ||
                    scheduler_.now() >= run_end_ || exception_ready();
  if (stop) {
    resume_pc_ = address;
    uc_emu_stop(uc_);
    return true;
  }
  // A pending interrupt held back by PRIMASK or BASEPRI: look again at every block until taken.
  if (nvic_.any_pending_enabled()) attention_ = true;
  return false;
}

void Machine::handle_engine_error(int error) {
  const std::uint32_t pc = reg(UC_ARM_REG_PC);
  if (diagnostics_.fatal_condition()) return;
  if (memory_fault_) {
    const std::uint32_t address = memory_fault_->address;
    MemoryAccess access = MemoryAccess::other;
    switch (memory_fault_->type) {
      case UC_MEM_WRITE_PROT:
        access = MemoryAccess::write_protected;
        break;
      case UC_MEM_READ_UNMAPPED:
        access = MemoryAccess::read_unmapped;
        break;
      case UC_MEM_WRITE_UNMAPPED:
        access = MemoryAccess::write_unmapped;
        break;
      case UC_MEM_FETCH_UNMAPPED:
        access = MemoryAccess::fetch_unmapped;
        break;
      case UC_MEM_FETCH_PROT:
        access = MemoryAccess::fetch_protected;
        break;
      default:
        break;
    }
    fatal_at(memory_fault_text(access, address, memory_), address, pc);
    return;
  }
  if (error == UC_ERR_INSN_INVALID) {
    if ((reg(UC_ARM_REG_XPSR) & kXpsrThumb) == 0) {
      fatal_at(
          "invalid state (INVSTATE UsageFault): a branch or return to an even address, which would leave "
          "Thumb state",
          pc, pc);
      return;
    }
    if (!is_udf(halfword(pc), halfword(pc + 2))) {
      const std::uint16_t previous = halfword(pc - 2);
      // `wfe` and `yield` stop the engine with PC after them; they have no effect here. The same
      // stop again at once, with nothing run in between, is the instruction after the hint
      // being undefined itself.
      const bool repeated = hint_stop_ && hint_stop_->first == pc && instructions_ - hint_stop_->second <= 1;
      if ((previous == kInsnWfe || previous == kInsnYield) && !repeated) {
        hint_stop_ = std::pair{pc, instructions_};
        if (previous == kInsnWfe) {
          wait_for_event(pc);
        } else {
          note_yield(pc);
        }
        return;
      }
    }
    fatal_at("undefined instruction " + hex(halfword(pc), 4, HexLetters::lower), pc, pc);
    return;
  }
  fatal_at(std::string("CPU stopped: ") + uc_strerror(static_cast<uc_err>(error)), pc, pc);
}

void Machine::wait_for_event(std::uint32_t pc) {
  // WFE: with the event register set, clear it and go on; with it clear, sleep until an exception
  // can be taken (it is then taken at once, and its entry sets the register again).
  if (event_register_) {
    event_register_ = false;
    return;
  }
  if (exception_ready()) return;
  refresh_deadline();
  if (!scheduler_.next_deadline()) {
    // Nothing could ever wake the core. The first time, go on as a hint may, so that what follows
    // the wfe still runs and shows itself (an undefined instruction, say); then sleep.
    if (sleepless_wfe_ != pc) {
      sleepless_wfe_ = pc;
      return;
    }
  }
  sleepless_wfe_.reset();
  begin_sleep(true);
  idle_in_loop();
}

CoreState Machine::core_state() const {
  // One call for all of them: the engine's per-call cost is most of a register read's. r0-r12, sp
  // and lr, then xpsr (not pc: a loop's pc is known).
  static std::array<int, 16> ids = [] {
    std::array<int, 16> table{};
    for (std::size_t i = 0; i + 1 < table.size(); ++i) table[i] = core_registers()[i].engine_id;
    table.back() = core_register_info(CoreRegister::xpsr).engine_id;
    return table;
  }();
  CoreState values{};
  std::array<void*, 16> slots{};
  for (std::size_t i = 0; i < values.size(); ++i) slots[i] = &values[i];
  uc_reg_read_batch(uc_, ids.data(), slots.data(), static_cast<int>(values.size()));
  return values;
}

void Machine::note_plain_read(const RegionBinding& binding, std::uint32_t offset, std::uint32_t value) {
  // A read no model gave a hint for, in a loop that changes nothing: only an event can end it.
  const bool idle = loops_.plain_read(&binding, offset, value, scheduler_.now(), [this] {
    return std::pair{reg(UC_ARM_REG_PC), core_state()};
  });
  if (!idle) return;
  if (!scheduler_.next_deadline() && !stuck_) report_stuck(binding, offset, value);
  idle_in_loop();
}

void Machine::note_yield(std::uint32_t pc) {
  // `yield` in a loop that changes nothing; the engine stops at every yield, so the state is
  // compared from the second one on.
  if (loops_.yield(pc, core_state(), scheduler_.now())) {
    idle_in_loop();
  }
}

void Machine::idle_in_loop() {
  // At the next block boundary time moves on to the next event, or to the end of the run and on
  // to the next event in the next run.
  skip_to_ = std::numeric_limits<SimTime>::max();
  attention_ = true;
}

void Machine::report_stuck(const RegionBinding& binding, std::uint32_t offset, std::uint32_t value) {
  // Only a model that knows nothing but the guest could change the status names a flag; without
  // it the loop just idles, as a pin or a terminal outside the board may still end it.
  const std::optional<AwaitedFlag> awaited = binding.device->awaited_flag(offset, value);
  if (!awaited) return;
  StuckPoll stuck;
  stuck.subject =
      std::string(binding.device->name()) + "." + std::string(binding.device->register_name(offset));
  stuck.flag = awaited->flag;
  stuck.pc = loops_.loop_pc();
  stuck.since = loops_.loop_since();
  std::string message = awaited->flag.empty() ? "polled since " : awaited->flag + " polled since ";
  message += format_seconds(stuck.since) + " s, nothing can ";
  message += awaited->flag.empty() ? "change it" : "set it";
  if (!awaited->why.empty()) message += ": " + awaited->why;
  diagnostics_.misuse(stuck.subject, message);
  stuck.line = stuck.subject + ": " + message + " (pc " + hex32(stuck.pc);
  if (const std::string function = describe(stuck.pc); function != hex32(stuck.pc))
    stuck.line += ", in " + function;
  stuck.line += ")";
  stuck_ = std::move(stuck);
}

void Machine::idle_until_event() {
  // WFI: nothing runs until an interrupt is pending; time jumps to the next event.
  if (nvic_.any_pending_enabled()) return;
  begin_sleep(false);
  idle_in_loop();
}

std::optional<SimTime> Machine::asleep_until() const {
  if (!skip_to_ || exception_ready()) return std::nullopt;
  const auto next = scheduler_.next_deadline();
  return next ? std::min(*skip_to_, *next) : *skip_to_;
}

void Machine::begin_sleep(bool wfe) {
  if (activity_ != nullptr && !sleeping_) sleeping_ = Sleep{wfe, scheduler_.now()};
}

void Machine::end_sleep() {
  const Sleep sleep = *sleeping_;
  sleeping_.reset();
  if (activity_ != nullptr) activity_->slept(sleep.wfe, sleep.since);
}

RunOutcome Machine::run_for(SimTime duration) { return run_until({}, duration); }

RunOutcome Machine::run_until(const std::function<bool()>& done, SimTime limit) {
  if (!started_) throw std::logic_error("Machine::run: no image loaded");
  const SimTime start = scheduler_.now();
  run_end_ = limit > std::numeric_limits<SimTime>::max() - start ? std::numeric_limits<SimTime>::max()
                                                                 : start + limit;
  watching_condition_ = static_cast<bool>(done);
  RunOutcome outcome = RunOutcome::elapsed;
  for (;;) {
    if (diagnostics_.fatal_condition()) {
      outcome = RunOutcome::fault;
      break;
    }
    if (stop_requested_ || (done && done())) {
      stop_requested_ = false;
      outcome = RunOutcome::stopped;
      break;
    }
    scheduler_.run_due();
    if (diagnostics_.fatal_condition()) continue;
    if (scheduler_.now() >= run_end_) break;
    if (clock_dirty_) refresh_clock();
    if (exception_ready()) {
      event_register_ = true;  // exception entry sets it
      take_exception();
    }
    if (diagnostics_.fatal_condition()) continue;
    refresh_deadline();
    stop_engine_ = false;
    resume_pc_.reset();
    memory_fault_.reset();
    attention_ = nvic_.any_pending_enabled() || skip_to_.has_value();
    if (sp_hooks_.wanted) arm_stack_pointer_hooks();
    const std::uint32_t begin = reg(UC_ARM_REG_PC);
    const uc_err error = uc_emu_start(uc_, begin | 1u, kNeverAddress, 0, kSliceInstructions);
    if (sp_hooks_.armed && !sp_hooks_.wanted) disarm_stack_pointer_hooks();
    if (resume_pc_) set_reg(UC_ARM_REG_PC, *resume_pc_ | 1u);
    if (error != UC_ERR_OK) {
      handle_engine_error(error);
      continue;
    }
    if (!resume_pc_ && halfword(reg(UC_ARM_REG_PC) - 2) == kInsnWfi) idle_until_event();
  }
  watching_condition_ = false;
  stop_engine_ = false;
  return outcome;
}

void Machine::request_stop() {
  stop_requested_ = true;
  attention_ = true;
}

void Machine::trace_access(const RegionBinding& binding, std::uint64_t offset, const char* direction,
                           std::uint64_t value, unsigned size) {
  // "USART2.TDR <- 0x41 (pc 0x0800046a)": device, register, value at the access width, PC.
  const auto at = static_cast<std::uint32_t>(offset);
  std::string line(binding.device->name());
  const std::string_view name = binding.device->register_name(at);
  line += name.empty() || name == "?" ? "+" + hex(at, 3) : "." + std::string(name);
  line += ' ';
  line += direction;
  line += ' ';
  line += hex(static_cast<std::uint32_t>(value), static_cast<int>(2 * size));
  line += " (pc " + hex32(reg(UC_ARM_REG_PC)) + ")";
  diagnostics_.trace(TraceCategory::mmio, line);
}

std::uint64_t Machine::exception_entries(unsigned number) const {
  return number < kExceptionCount ? entries_[number] : 0;
}

std::string Machine::describe(std::uint32_t address) const {
  if (image_) {
    const std::string_view name = image_->symbol_at(address);
    if (!name.empty()) return ElfImage::demangle(name);
  }
  return hex32(address);
}

void Machine::fatal_at(std::string what, std::uint32_t address, std::uint32_t pc) {
  fatal_pc_ = pc;
  diagnostics_.fatal(std::move(what), address);
  fatal_pc_.reset();
  attention_ = true;
}

std::array<std::uint32_t, kFaultReportRegisterCount> Machine::registers() const {
  std::array<std::uint32_t, kFaultReportRegisterCount> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = reg(core_registers()[i].engine_id);
  return values;
}

std::string Machine::fault_line() const {
  const auto& f = diagnostics_.fatal_condition();
  if (!f) return {};
  const std::string_view name = image_ ? image_->symbol_at(f->pc) : std::string_view();
  return corvane::sim::fault_line(*f, name.empty() ? std::string() : ElfImage::demangle(name));
}

}  // namespace corvane::sim
