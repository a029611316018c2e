#include "corvane/sim/fuzz/fuzz_rig.hpp"

#include <cstdio>
#include <ostream>

#include "corvane/sim/board/corvane_board.hpp"
#include "corvane/sim/hex.hpp"

namespace corvane::sim::fuzz {

namespace {

std::string seconds(SimTime t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f s", to_seconds(t));
  return text;
}

}  // namespace

FuzzRig::FuzzRig(const FuzzSettings& settings, std::ostream* diagnostics, std::ostream* console,
                 const std::vector<TraceCategory>& traces)
    : settings_(settings),
      console_out_(console),
      board_(std::make_unique<Board>(kCorvaneBoard, diagnostics)),
      machine_(&board_->machine()) {
  for (TraceCategory category : traces) machine_->diagnostics().enable(category);
  machine_->set_strict_ram_writes(true);
  machine_->load(settings_.image);
  const Pin irq = kCorvaneBoard.radio_irq;
  chip_ = std::make_unique<GarbageChip>(machine_->scheduler(), board_->port(irq), irq.number);
  board_->fit_spi_device(chip_.get());
  board_->set_console_capacity(0);  // the checker sees every byte; the board need keep none
  chip_->on_byte([this](SimTime when) { note_activity(when); });
  board_->on_console([this](std::uint8_t byte, SimTime when) {
    if (console_out_ != nullptr) console_out_->put(static_cast<char>(byte)).flush();
    note_activity(when);
    if (auto why = checker_.put(byte); why && !violation_) {
      violation_ = "console: " + *why;
      machine_->request_stop();
    }
  });
}

void FuzzRig::note_activity(SimTime when) {
  if (when - last_activity_ > settings_.quiet_limit && !violation_) report_quiet(when, "the quiet ended");
  last_activity_ = when;
}

void FuzzRig::report_quiet(SimTime until, const char* where) {
  const std::uint32_t pc = machine_->pc();
  violation_ = "hang: no console or SPI byte from " + seconds(last_activity_) + " to " + seconds(until) +
               ", longer than " + seconds(settings_.quiet_limit) + " (" + where + " at pc " +
               hex(pc, 8, HexLetters::lower) + " in " + ElfImage::demangle(machine_->image().symbol_at(pc)) +
               ")";
  machine_->request_stop();
}

BootResult FuzzRig::run_boot(std::uint64_t boot) {
  const std::uint64_t seed = boot_seed(settings_.seed, boot);
  machine_->power_on(seed);
  chip_->start(seed);
  checker_.clear();
  last_activity_ = 0;
  violation_.reset();

  const RunOutcome outcome = machine_->run_for(settings_.boot_time);
  if (outcome != RunOutcome::fault && !violation_ &&
      machine_->now() - last_activity_ > settings_.quiet_limit) {
    report_quiet(machine_->now(), "still quiet at the end of the boot");  // a firmware stuck without a word
  }

  BootResult result;
  result.boot = boot;
  result.spi_bytes = chip_->bytes_served();
  result.lines_checked = checker_.lines_checked();
  result.stack_bytes = deepest_stack(seed);
  if (outcome == RunOutcome::fault) {
    result.violation = machine_->fault_line();
  } else if (violation_) {
    result.violation = violation_;
  } else if (auto why = checker_.finish()) {
    result.violation = "console: " + *why;
  }
  return result;
}

std::uint32_t FuzzRig::deepest_stack(std::uint64_t ram_seed) const {
  // The stack region still holds the power-on pattern wherever the stack never reached.
  const RamLayout& ram = machine_->ram_layout();
  if (ram.stack_top <= ram.stack_bottom) return 0;
  const std::uint32_t bottom = ram.stack_bottom & ~3u;
  std::vector<std::uint32_t> words((ram.stack_top - bottom) / 4);
  if (!machine_->read_memory(bottom, words.data(), words.size() * 4)) return 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto address = static_cast<std::uint32_t>(bottom + 4 * i);
    if (words[i] != Machine::ram_pattern_word(ram_seed, address)) return ram.stack_top - address;
  }
  return 0;
}

}  // namespace corvane::sim::fuzz
