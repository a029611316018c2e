// One channel for everything the simulator has to say besides the console: traces the user asked
// for (--trace), warnings about guest misuse, and the fatal condition that ends a run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim {

enum class TraceCategory : std::uint8_t { spi, pins, irq, clock, radio };

// A condition that stops the run with exit code 2: what happened, where, and the PC at the time.
struct Fatal {
  std::string what;
  std::uint32_t address = 0;
  std::uint32_t pc = 0;
};

class Diagnostics {
 public:
  explicit Diagnostics(std::ostream* sink = nullptr) : sink_(sink) {}

  void set_sink(std::ostream* sink) { sink_ = sink; }
  void enable(TraceCategory category) { enabled_ |= bit(category); }
  bool enabled(TraceCategory category) const { return (enabled_ & bit(category)) != 0; }

  // The time stamp and PC printed with each line come from these, set by the machine.
  void set_clock(std::function<SimTime()> now) { now_ = std::move(now); }
  void set_pc_source(std::function<std::uint32_t()> pc) { pc_ = std::move(pc); }
  std::uint32_t pc() const { return pc_ ? pc_() : 0; }

  // Printed only when the category was enabled.
  void trace(TraceCategory category, std::string_view message);
  // Guest misuse: always printed, always counted.
  void warn(std::string_view message);
  unsigned warning_count() const { return warnings_; }

  // Stops the run at the next instruction boundary. The first fatal condition wins.
  void fatal(std::string what, std::uint32_t address);
  const std::optional<Fatal>& fatal_condition() const { return fatal_; }
  // Power-on: the next run starts without a fatal condition.
  void clear_fatal() { fatal_.reset(); }

  static std::string_view name(TraceCategory category);

 private:
  static unsigned bit(TraceCategory category) { return 1u << static_cast<unsigned>(category); }
  void emit(std::string_view tag, std::string_view message);

  std::ostream* sink_;
  unsigned enabled_ = 0;
  unsigned warnings_ = 0;
  std::function<SimTime()> now_;
  std::function<std::uint32_t()> pc_;
  std::optional<Fatal> fatal_;
};

}  // namespace corvane::sim
