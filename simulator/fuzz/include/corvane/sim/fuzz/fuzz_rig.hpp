// One simulated Corvane board for fuzzing: the image loaded once, the garbage chip on the SPI bus
// in the radio's place (its IRQ on the radio's pin), and boots run
// one after the other on the same machine, each from power-on (time 0, RAM refilled from the
// boot's seed, every model reset). Each boot is checked for:
//   - a fault of any kind (the machine's own checks: bad accesses, fault handlers, ...);
//   - a write outside .data, .bss and the stack region, and the stack entering the heap
//     reservation (the machine's strict RAM bounds);
//   - a hang: neither a console byte nor an SPI byte for longer than `quiet_limit`;
//   - a console line that is not one of the firmware's texts (console_texts.hpp).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/fuzz/console_texts.hpp"
#include "corvane/sim/fuzz/garbage_chip.hpp"

namespace corvane::sim::fuzz {

struct FuzzSettings {
  std::string image;
  std::uint64_t seed = 1;
  // Simulated time of one boot: bring-up and passes of the listen loop, idle waits included, long
  // enough for a quiet spell to exceed quiet_limit.
  SimTime boot_time = kSecond;
  // The firmware's longest wait is its 500 ms idle delay; quiet for longer than this is a hang.
  SimTime quiet_limit = 600 * kMillisecond;
};

struct BootResult {
  std::uint64_t boot = 0;
  std::uint64_t spi_bytes = 0;
  std::uint64_t lines_checked = 0;
  std::uint32_t stack_bytes = 0;  // the deepest the stack went below its top
  std::optional<std::string> violation;
};

class FuzzRig {
 public:
  // `diagnostics`: where warnings and traces go (nullptr: nowhere); `console`: a copy of every
  // console byte (nullptr: none). Throws ImageError when the image cannot be loaded.
  FuzzRig(const FuzzSettings& settings, std::ostream* diagnostics, std::ostream* console,
          const std::vector<TraceCategory>& traces = {});
  FuzzRig(const FuzzRig&) = delete;
  FuzzRig& operator=(const FuzzRig&) = delete;

  BootResult run_boot(std::uint64_t boot);

  Machine& machine() { return *machine_; }

 private:
  void note_activity(SimTime when);
  void report_quiet(SimTime until, const char* where);
  std::uint32_t deepest_stack(std::uint64_t ram_seed) const;

  FuzzSettings settings_;
  std::ostream* console_out_;
  std::unique_ptr<GarbageChip> chip_;  // declared before the board: it outlives it
  std::unique_ptr<Board> board_;
  Machine* machine_;
  ConsoleChecker checker_;
  // Per boot.
  SimTime last_activity_ = 0;
  std::optional<std::string> violation_;
};

}  // namespace corvane::sim::fuzz
