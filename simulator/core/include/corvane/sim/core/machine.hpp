// A Cortex-M4 core on Unicorn that knows no chip: the memories of the MemoryMap it is given, its
// own SysTick, NVIC (with the chip's interrupt lines) and SCB, the peripherals of the Bus attached
// to it, the exception entry and return the hardware would do, and the run loop that keeps
// simulated time. The chip and the board around it are built elsewhere (simulator/board).
//
// Time: one core cycle per instruction at HCLK, counted per translated block. Events of the
// scheduler run at the first block boundary at or after their time. A guest that busy-polls a
// status which a model knows cannot change before some time (the model calls note_ready_at) is
// moved straight to that time, never past the next pending event; so are `wfi`, a `wfe` with the
// event register clear, a thread-mode `b .`, and a loop that reads the same register from the same
// instruction (or runs the same `yield`) with every core register unchanged, as it changes nothing
// that could end it before the next event. None of this costs wall time.
//
// Such a poll with no event scheduled at all, on a status the model says only the guest could
// change, can never end: the run reports it once as stuck (stuck_poll()) and idles to its end.
//
// The event register: `sev`, exception entry and exception return set it; `wfe` clears it and goes
// on, or with it clear sleeps until an exception can be taken. A `wfe` that nothing could wake (no
// event scheduled) goes on once, so that what follows it still runs, and sleeps from the second
// time on.
//
// Faults end the run (RunOutcome::fault) with one line: an undefined instruction, an access no
// model claims, a write to flash, a write into the heap reservation between `.bss` and the stack
// (named by SP: the stack grew into it, or a store ran past the end of `.bss`), or an exception whose vector
// leads to a fault handler (HardFault/MemManage/BusFault/UsageFault_Handler) or to Default_Handler (an
// interrupt without a handler of its own), or an endless loop inside one of those; a bad vector
// (erased, an EXC_RETURN value, the system region, bit 0 clear), an FP instruction with CPACR
// denying the FPU (NOCP), an invalid exception return (INVPC): each as the fault the device takes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "corvane/sim/core/block_decoder.hpp"
#include "corvane/sim/core/core_activity.hpp"
#include "corvane/sim/core/core_registers.hpp"
#include "corvane/sim/core/elf_image.hpp"
#include "corvane/sim/core/image_layout.hpp"
#include "corvane/sim/core/loop_detector.hpp"
#include "corvane/sim/core/nvic.hpp"
#include "corvane/sim/core/scb.hpp"
#include "corvane/sim/core/system_control_space.hpp"
#include "corvane/sim/core/systick.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/bus.hpp"
#include "corvane/sim/memory_map.hpp"
#include "corvane/sim/scheduler.hpp"

struct uc_struct;

namespace corvane::sim {

enum class RunOutcome {
  elapsed,  // the requested duration passed
  stopped,  // the stop condition held, or request_stop() was called
  fault,    // a fatal condition; see fault_line()
};

// A guest loop polling a status that nothing but the guest could change, with no event scheduled.
struct StuckPoll {
  std::string subject;  // the register: "SPI1.SR"
  std::string flag;     // what the loop waits for: "RXNE"; empty when the model cannot say
  std::uint32_t pc = 0;
  SimTime since = 0;  // the first read of the loop
  // "SPI1.SR: RXNE polled since 0.000512000 s, nothing can set it: why (pc 0x..., in function)".
  std::string line;
};

// What the core needs to know of the chip it sits in, before anything else is built.
struct CoreConfig {
  MemoryMap memory;
  // The chip's device interrupts, IRQ 0 first ("" for a line not connected); must outlive the core.
  std::span<const std::string_view> interrupt_names;
};

// Members are grouped by concern (bus, run policy, hooks, debug), not packed by size.
class Machine {  // NOLINT(clang-analyzer-optin.performance.Padding)
 public:
  // Traces and warnings go to `diagnostics_sink` (nullptr: nowhere).
  explicit Machine(const CoreConfig& config, std::ostream* diagnostics_sink = nullptr);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // What RAM holds at power-on: a pattern seeded by `seed` (never a zero word, as real SRAM is not
  // cleared at power-on), or zeros. The default is a pattern; set before load().
  void set_ram_fill(std::optional<std::uint64_t> seed) { ram_seed_ = seed; }
  static constexpr std::uint64_t kDefaultRamSeed = 0xC0A7A11E;
  static std::uint32_t ram_pattern_word(std::uint64_t seed, std::uint32_t address);
  // Before load(): a write to RAM outside .data, .bss and the stack region (SRAM2, above the
  // initial SP, below .data) is a fault too. The heap reservation is checked always.
  void set_strict_ram_writes(bool strict) { strict_ram_writes_ = strict; }

  // Maps the chip's peripherals and takes the core clock from it. Once, before load() or
  // start_erased(); without a bus the core runs at 4 MHz with nothing but memory around it.
  void attach_bus(Bus& bus);

  // Loads the image (throws ImageError) and powers the board on. Once per machine.
  void load(const std::string& image_path);
  // Power-on again: time back to 0, no event, no fault, an empty console, RAM filled as at load
  // (`ram_seed` replaces the fill's seed), then reset(). Lets one machine run many boots.
  void power_on(std::optional<std::uint64_t> ram_seed);
  // Core registers from the vector table at 0x08000000 and every model to its reset state.
  // RAM keeps its contents; time goes on.
  void reset();

  RunOutcome run_for(SimTime duration);
  // Runs until `done()` holds (checked after every console byte and every event), at most `limit`.
  RunOutcome run_until(const std::function<bool()>& done, SimTime limit);
  // Ends the current run at the next instruction boundary (RunOutcome::stopped).
  void request_stop();
  // Ends a run (RunOutcome::stopped) when the core is about to run the code at `address`, e.g. a
  // function's first instruction; nullopt removes the stop.
  void stop_at(std::optional<std::uint32_t> address);

  SimTime now() const { return scheduler_.now(); }
  std::uint64_t instructions() const { return instructions_; }
  // Set once the guest is stuck in a poll nothing can end (see above); cleared at power-on.
  const std::optional<StuckPoll>& stuck_poll() const { return stuck_; }
  // While the core sleeps or idles in a loop (see above) between runs: the time it runs its next
  // instruction, its wake-up or the next event, whichever comes first (the largest time when
  // nothing will ever wake it); nullopt while it is running or an interrupt is ready to be taken.
  // Boards sharing one time line use it to know how far the others may run ahead.
  std::optional<SimTime> asleep_until() const;

  // Something run_until's condition looks at has changed (a console byte, say): during such a run
  // the core stops at the next block boundary so that the condition is checked at once.
  void condition_changed() {
    if (watching_condition_) {
      stop_engine_ = true;
      attention_ = true;
    }
  }

  // How often the core entered exception `number` (IPSR value: 15 SysTick, 16 + n for IRQ n).
  std::uint64_t exception_entries(unsigned number) const;
  // Tells `observer` of exceptions and sleep from now on (nullptr: nobody); it must outlive the runs.
  void observe_activity(CoreActivity* observer) { activity_ = observer; }

  const std::optional<Fatal>& fault() const { return diagnostics_.fatal_condition(); }
  // "fault: write to flash at 0x08000010 (pc 0x080001a2 in main)".
  std::string fault_line() const;

  std::uint32_t read_word(std::uint32_t address) const;
  // Copies `size` bytes of the address space (RAM, flash) into `out`; false where nothing is mapped.
  bool read_memory(std::uint32_t address, void* out, std::size_t size) const;
  // Writes a word of SRAM1 or SRAM2 as a debugger would; false (and nothing written) elsewhere.
  // Used before a run to paint the stack region, whose deepest changed word is the stack's depth.
  bool write_word(std::uint32_t address, std::uint32_t value);
  std::uint32_t pc() const;
  // r0-r12, sp, lr, pc, xpsr as the core holds them now (after a fault: at the fault), in the
  // order and with the names of core_registers().
  std::array<std::uint32_t, kFaultReportRegisterCount> registers() const;

  Scheduler& scheduler() { return scheduler_; }
  Diagnostics& diagnostics() { return diagnostics_; }
  const MemoryMap& memory() const { return memory_; }
  Nvic& nvic() { return nvic_; }
  Scb& scb() { return scb_; }
  SysTick& systick() { return *systick_; }
  const ElfImage& image() const { return *image_; }
  const RamLayout& ram_layout() const { return ram_; }

  // --- Debugger support (machine_debug.cpp): halting, stepping, breakpoints, watchpoints, and
  // reads that have no side effects. Simulated time only moves while a run is in progress, so a
  // halted board is a paused one: console, radio and transmitters wait with it.
  using CoreRegister = sim::CoreRegister;
  enum class WatchKind : std::uint8_t { write, read, access };
  struct DebugStop {
    enum class Reason : std::uint8_t { none, breakpoint, step, watchpoint } reason = Reason::none;
    std::uint32_t address = 0;  // the instruction the core stopped before
    WatchKind watch = WatchKind::write;
    std::uint32_t data_address = 0;  // for a watchpoint: the address accessed
  };

  // Starts the board with erased flash and no image (a debugger loads one), halted.
  void start_erased();
  bool started() const { return started_; }
  // Runs like run_for but also stops (RunOutcome::stopped, debug_stop() says why) before an
  // instruction at a breakpoint, after `steps` instructions (0: no limit), or at an instruction
  // that accessed a watched range, before it (its registers as they were; running it again makes
  // the same access), as GDB expects of ARM watchpoints, or right after it where going back is not
  // sound (see rewind_watched_access). Stops inside IT blocks are not possible.
  RunOutcome run_debug(SimTime limit, std::uint64_t steps = 0);
  const DebugStop& debug_stop() const { return debug_stop_; }
  void add_breakpoint(std::uint32_t address);
  void remove_breakpoint(std::uint32_t address);
  // RAM ranges only; false when the range is not RAM or too many are set.
  bool add_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length);
  bool remove_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length);

  std::uint64_t core_register(CoreRegister r) const;
  void set_core_register(CoreRegister r, std::uint64_t value);
  // Memory as a debugger sees it: peripheral registers through MmioDevice::peek. False when part
  // of the range is not mapped.
  bool debug_read(std::uint32_t address, std::uint8_t* out, std::uint32_t size) const;
  // Writes memory; flash is written directly (the debugger programs it), peripherals see a write.
  bool debug_write(std::uint32_t address, const std::uint8_t* data, std::uint32_t size);
  // Fills a flash range with the erased value.
  bool erase_flash(std::uint32_t address, std::uint32_t size);

 private:
  friend struct MachineHooks;
  friend struct MachineStackPointerHooks;
  struct RegionBinding {
    Machine* machine;
    MmioDevice* device;
    std::uint32_t base;
    std::uint32_t size;
  };
  struct MemoryFault {
    int type;
    std::uint32_t address;
  };

  void map_memory();
  // machine_ram.cpp: RAM as host buffers, the pages holding a write guard mapped read-only.
  void map_ram();
  void map_ram_block(std::uint32_t base, std::uint32_t size, std::uint8_t* host);
  std::uint8_t* ram_host(std::uint32_t address, std::uint32_t size) const;
  // A store to a read-only RAM page: reported when it starts in a guarded range, then made.
  void store_to_guarded_page(std::uint32_t address, unsigned size, std::uint64_t value);
  void map_device(std::uint32_t base, std::uint32_t size, MmioDevice* device);
  void install_hooks();
  // machine_stack_pointer.cpp
  void find_stack_pointer_writes();
  bool writes_stack_pointer(std::uint32_t address, std::uint32_t size) const;
  bool stack_pointer_hooks_armed_for(std::uint32_t address) const;
  // At the start of a block that writes SP: true when the block must run again with hooks in.
  bool stack_pointer_block(std::uint32_t address, std::uint32_t size);
  void arm_stack_pointer_hooks();
  void disarm_stack_pointer_hooks();
  BlockInfo block_info(std::uint32_t address, std::uint32_t size);
  std::uint16_t halfword(std::uint32_t address) const;
  std::uint32_t reg(int id) const;
  void set_reg(int id, std::uint32_t value);

  // Inside the block hook, when something needs a look; true when the run stops before the block.
  bool block_boundary(std::uint32_t address, const BlockInfo& block);
  void refresh_deadline();
  void refresh_clock();
  void after_access();
  void note_poll(SimTime ready);
  void note_plain_read(const RegionBinding& binding, std::uint32_t offset, std::uint32_t value);
  void note_yield(std::uint32_t pc);
  CoreState core_state() const;
  void idle_in_loop();
  void report_stuck(const RegionBinding& binding, std::uint32_t offset, std::uint32_t value);
  void wait_for_event(std::uint32_t pc);
  bool exception_ready() const;
  void take_exception();
  void enter_exception(unsigned number);
  void return_from_exception(std::uint32_t exc_return);
  // "bad vector for ...: ..." when the device could not run `handler`, the vector fetched for
  // exception `number` from `vector_address`; empty when it could.
  std::string bad_vector(unsigned number, std::uint32_t vector_address, std::uint32_t handler) const;
  unsigned active_exceptions() const;  // 0, 1, or 2 for two or more
  // Before a block with FPU instructions runs: with CPACR denying CP10/CP11 to the code running,
  // the fault the device takes (NOCP UsageFault) at the first of them; true when the run stops.
  bool coprocessor_denied(std::uint32_t address, const BlockInfo& block);
  void reassert_level(unsigned number);
  void handle_engine_error(int error);
  void idle_until_event();
  // For the activity observer: the core goes to sleep now, and wakes at the end of the skip.
  void begin_sleep(bool wfe);
  void end_sleep();
  void trace_access(const RegionBinding& binding, std::uint64_t offset, const char* direction,
                    std::uint64_t value, unsigned size);
  std::string describe(std::uint32_t address) const;
  void fatal_at(std::string what, std::uint32_t address, std::uint32_t pc);
  void find_ram_layout(const ElfImage& image);
  void fill_ram();

  // SysTick's clock: the bus's core clock once one is attached.
  struct BusClock final : CoreClock {
    const Bus* bus = nullptr;
    std::uint32_t hclk_hz() const override { return bus != nullptr ? bus->hclk_hz() : 0; }
  };

  MemoryMap memory_;
  Scheduler scheduler_;
  Diagnostics diagnostics_;
  Nvic nvic_;
  BusClock bus_clock_;
  Bus* bus_ = nullptr;
  Scb scb_;
  std::unique_ptr<SysTick> systick_;
  std::unique_ptr<SystemControlSpace> scs_;
  std::optional<ElfImage> image_;

  uc_struct* uc_ = nullptr;
  std::uint8_t* flash_ = nullptr;
  std::uint8_t* sram1_ = nullptr;
  std::uint8_t* sram2_ = nullptr;
  std::vector<std::unique_ptr<RegionBinding>> bindings_;

  // Run state.
  SimTime ps_per_cycle_ = 0;
  SimTime deadline_ = 0;  // the next event or the end of the run, whichever is first
  SimTime run_end_ = 0;
  std::uint64_t instructions_ = 0;
  bool attention_ = false;  // the next block boundary must look at the flags below
  bool clock_dirty_ = true;
  bool stop_engine_ = false;  // stop the engine so the run loop can check its stop condition
  bool stop_requested_ = false;
  bool watching_condition_ = false;
  std::optional<SimTime> skip_to_;
  std::optional<std::uint32_t> resume_pc_;
  std::optional<MemoryFault> memory_fault_;
  std::optional<std::uint32_t> fatal_pc_;  // the PC a fatal condition names, when not the engine's
  std::uint64_t seen_requests_ = 0;        // Nvic::requests() when the CPU last looked
  std::optional<std::pair<std::uint32_t, std::uint64_t>>
      hint_stop_;  // PC and instructions at a wfe/yield stop
  LoopDetector loops_;
  std::optional<StuckPoll> stuck_;
  bool event_register_ = false;
  std::optional<std::uint32_t> sleepless_wfe_;  // a `wfe` that found nothing to wake it, once
  CoreActivity* activity_ = nullptr;
  struct Sleep {
    bool wfe;
    SimTime since;
  };
  std::optional<Sleep> sleeping_;  // for the observer: asleep in wfi/wfe until the skip ends

  // Instructions of the image that write SP from a register (image addresses), and the code hooks
  // that drop SP[1:0] after them, present only while the block holding one runs: any code hook in
  // the engine slows every block down.
  struct StackPointerWrite {
    std::uint32_t write;
    std::uint32_t next;
  };
  std::vector<StackPointerWrite> sp_writes_;  // sorted by `write`
  struct StackPointerHooks {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> wanted;  // block address and size
    std::optional<std::pair<std::uint32_t, std::uint32_t>> armed;
    std::vector<std::size_t> handles;
  };
  StackPointerHooks sp_hooks_;

  BlockCache blocks_;

  std::array<std::uint64_t, kExceptionCount> entries_{};
  // An interrupt re-entered because its request stayed asserted, how often in a row, since when.
  struct Storm {
    unsigned number;
    std::uint64_t returns;
    SimTime since;
  };
  std::optional<Storm> storm_;
  static constexpr std::uint64_t kStormReturns = 10'000;
  std::map<std::uint32_t, std::string> trap_handlers_;  // fault handlers and Default_Handler
  WriteGuards guards_;
  RamLayout ram_;
  std::optional<std::uint64_t> ram_seed_ = kDefaultRamSeed;
  bool strict_ram_writes_ = false;
  std::uint64_t stop_address_ = kNoStopAddress;
  static constexpr std::uint64_t kNoStopAddress = ~std::uint64_t{0};

  // Debugger state (machine_debug.cpp).
  friend struct MachineDebugHooks;
  struct Watchpoint {
    WatchKind kind;
    std::uint32_t address, length;
    std::size_t hook;
  };
  void update_debug_hooks();
  void flush_translations(std::uint32_t address, std::uint32_t size);
  bool started_ = false;
  std::vector<std::uint32_t> breakpoints_;
  std::vector<Watchpoint> watchpoints_;
  std::size_t code_hook_ = 0;  // 0: none installed
  std::uint64_t step_limit_ = 0, steps_done_ = 0;
  std::optional<DebugStop> watch_hit_;
  // The instruction before the current one while watchpoints are set, and the registers before it
  // ran (core_state()'s order): a watchpoint's stop goes back to it.
  struct WatchUndo {
    std::uint32_t pc = 0;
    bool rewindable = false;  // false for the run's first instruction
    std::array<std::uint32_t, 16> registers{};
  };
  WatchUndo watch_undo_;
  bool debug_run_fresh_ = false;  // no instruction of this debug run has started yet
  // The address the stop reports: the watched access's instruction, with its registers put back,
  // where that is sound; else `next`, the instruction after it.
  std::uint32_t rewind_watched_access(std::uint32_t next);
  DebugStop debug_stop_;
  std::vector<std::unique_ptr<std::pair<Machine*, std::size_t>>> watch_bindings_;
};

}  // namespace corvane::sim
