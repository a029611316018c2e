// One channel for everything the simulator has to say besides the console: traces the user asked
// for (--trace), reports about the run, and the fatal condition that ends it.
//
// Reports come in three kinds, counted apart: the firmware misusing the hardware, the firmware
// using something the simulator does not model, and plain information. Tests that demand a clean
// run look at misuse only.
//
// A report is printed in full the first time its source (the subject, such as "USART2.TDR", and
// the place in the simulator that reports it) speaks, with the PC and the function it lies in;
// later reports from the same source are only counted, so a firmware loop that repeats one
// mistake a million times costs a counter, not a million lines. summarize() ends the run with
// one line per kind that had reports left unprinted.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim {

enum class TraceCategory : std::uint8_t { spi, pins, irq, clock, radio, mmio };

enum class ReportKind : std::uint8_t { misuse, not_modelled, info };

// A condition that stops the run with exit code 2: what happened, where, and the PC at the time.
struct Fatal {
  std::string what;
  std::uint32_t address = 0;
  std::uint32_t pc = 0;
};

class Diagnostics {
 public:
  // At most this many different sources of one kind are printed; later new ones are counted.
  static constexpr unsigned kPrintedSourcesPerKind = 64;

  explicit Diagnostics(std::ostream* sink = nullptr) : sink_(sink) {}

  void set_sink(std::ostream* sink) { sink_ = sink; }
  void enable(TraceCategory category) { enabled_ |= bit(category); }
  bool enabled(TraceCategory category) const { return (enabled_ & bit(category)) != 0; }

  // The time stamp, PC and function name printed with each line come from these, set by the machine.
  void set_clock(std::function<SimTime()> now) { now_ = std::move(now); }
  void set_pc_source(std::function<std::uint32_t()> pc) { pc_ = std::move(pc); }
  void set_function_namer(std::function<std::string(std::uint32_t)> namer) { namer_ = std::move(namer); }
  // Written after the time stamp of every line: which board the line is about ("sensor1: "),
  // where several boards share the output.
  void set_label(std::string label) { label_ = std::move(label); }
  std::uint32_t pc() const { return pc_ ? pc_() : 0; }

  // Printed only when the category was enabled.
  void trace(TraceCategory category, std::string_view message);

  // `subject` names what the report is about ("USART2.TDR", "nRF24L01+"); it may be empty.
  // `file` and `line` default to the caller's place in the simulator: with the subject they make
  // the source whose repeats are counted instead of printed.
  void report(ReportKind kind, std::string_view subject, std::string_view message,
              const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
  void misuse(std::string_view subject, std::string_view message, const char* file = __builtin_FILE(),
              unsigned line = __builtin_LINE()) {
    report(ReportKind::misuse, subject, message, file, line);
  }
  void not_modelled(std::string_view subject, std::string_view message, const char* file = __builtin_FILE(),
                    unsigned line = __builtin_LINE()) {
    report(ReportKind::not_modelled, subject, message, file, line);
  }
  void info(std::string_view subject, std::string_view message, const char* file = __builtin_FILE(),
            unsigned line = __builtin_LINE()) {
    report(ReportKind::info, subject, message, file, line);
  }
  // A source named by what costs nothing to make: who reports (an object), about what (a register
  // offset, say) and the place in the simulator. Equal keys must mean an equal subject.
  struct SourceKey {
    const void* reporter;
    std::uint32_t what;
    const char* file;
    unsigned line;
    bool operator==(const SourceKey&) const = default;
  };
  // True, with the report counted, when the source with this key has reported before: the caller
  // need not make the subject or the message, so a repeat costs a look-up. False for a source that
  // has not spoken yet; its report() then teaches the key.
  bool count_repeat(ReportKind kind, const SourceKey& key);
  void report(ReportKind kind, const SourceKey& key, std::string_view subject, std::string_view message);

  // Misuse with the subject written into the message ("NVIC: ...").
  void warn(std::string_view message, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    report(ReportKind::misuse, {}, message, file, line);
  }

  // Every report of the kind, printed or not.
  unsigned count(ReportKind kind) const { return counts_[index(kind)]; }
  // Misuse reports: what the run prints as "warning".
  unsigned warning_count() const { return count(ReportKind::misuse); }
  // Uses of what the simulator does not model, counted apart from warnings.
  unsigned not_modelled_count() const { return count(ReportKind::not_modelled); }
  // Reports of the kind that were counted but not printed.
  unsigned unprinted(ReportKind kind) const { return unprinted_[index(kind)]; }
  // Forgets which sources have spoken, so each prints again in full; the counts stay. For tests that
  // run several cases, each a run of its own, on one board.
  void forget_sources();
  // One line per kind with unprinted reports: "misuse: 51234 more reports not shown (...)".
  void summarize();

  // Stops the run at the next instruction boundary. The first fatal condition wins.
  void fatal(std::string what, std::uint32_t address);
  const std::optional<Fatal>& fatal_condition() const { return fatal_; }
  // Power-on: the next run starts without a fatal condition.
  void clear_fatal() { fatal_.reset(); }

  static std::string_view name(TraceCategory category);
  static std::string_view name(ReportKind kind);

 private:
  static unsigned bit(TraceCategory category) { return 1u << static_cast<unsigned>(category); }
  static std::size_t index(ReportKind kind) { return static_cast<std::size_t>(kind); }
  void emit(std::string_view tag, std::string_view message);

  std::ostream* sink_;
  std::string label_;
  unsigned enabled_ = 0;
  std::array<unsigned, 3> counts_{};
  std::array<unsigned, 3> unprinted_{};
  std::array<unsigned, 3> sources_{};
  // Reports per source: subject, reporting file and line.
  std::unordered_map<std::string, unsigned> by_source_;
  struct KeyHash {
    std::size_t operator()(const SourceKey& key) const {
      std::size_t h = std::hash<const void*>{}(key.reporter);
      h = h * 31 + key.what;
      h = h * 31 + std::hash<const char*>{}(key.file);
      return h * 31 + key.line;
    }
  };
  // Keys of the sources that have reported, for count_repeat().
  std::unordered_map<SourceKey, ReportKind, KeyHash> known_keys_;
  std::function<SimTime()> now_;
  std::function<std::uint32_t()> pc_;
  std::function<std::string(std::uint32_t)> namer_;
  std::optional<Fatal> fatal_;
};

}  // namespace corvane::sim
